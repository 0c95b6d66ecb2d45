// An office at its peak, through every layer of the API on loopback, with more clients at once
// than the server has request workers (8, api::TransportLimits): 30 accountants over 8 companies each (of 40) book
// sales invoices and read trial balances and open items; 12 client-portal users read their
// company's dashboard and transactions; 6 integrations, each with an API key made through the
// API, read the relations list and book invoices by key; and an administrator now and then gives
// an accountant an extra company and group and takes them back, while an encrypted backup runs
// every 2 minutes and the server's text-index round takes the new rows in. Every client sends
// its next request as soon as the last is answered; the bookings skip the duplicate search
// ("force=true").
//
// Per window of the run: the requests served, the writes answered, p50 and p99 per kind, and the
// database file at the window's end. Then, on the quiet server of the grown file: each read kind
// alone (median of 21), the pages of log one booking writes before the load and after it, and
// the aims: the last window serving at least 0.9 of the first, and each read's p50 under load
// within 10 times the same read alone.
//
//   peak_load_bench                 6 minutes in windows of 1 minute
//   peak_load_bench 2 --window 20   2 minutes in windows of 20 s
//
// A benchmark, not a test: it fails only when the server answers 5xx or drops a request, or a
// booking it acknowledged is missing from the books.

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/api_router.h"
#include "api/server.h"
#include "app/loops.h"
#include "bench_server.h"
#include "core/clock.h"
#include "core/date.h"
#include "core/digest.h"
#include "office_load.h"
#include "storage/sqlite_storage.h"

namespace {

using namespace brevanto;
using namespace brevanto::bench;

struct Options {
  double minutes = 6;
  double window_s = 60;
};

// ---- the office ------------------------------------------------------------------------

constexpr int kCompanies = 40;
constexpr BooksSize kBooks{60, 300};  // about 630 bookings a company
constexpr int kAccountants = 30;
constexpr int kCompaniesPerAccountant = 8;
constexpr int kPortalUsers = 12;
constexpr int kIntegrations = 6;

// The companies an accountant works in; the one after them is the extra the administrator
// gives and takes back.
std::string accountant_company(int accountant, int k) { return company_id((accountant * 4 + k) % kCompanies); }
std::string portal_company(int user) { return company_id((user * 3 + 1) % kCompanies); }
std::string integration_company(int key) { return company_id((key * 7 + 2) % kCompanies); }

std::string accountant_id(int a) { return "acct" + std::to_string(a); }
std::string portal_id(int p) { return "portal" + std::to_string(p); }
std::string integration_user_id(int k) { return "api" + std::to_string(k); }

// The session token of a user: the user's id with a suffix.
std::string session_of(const std::string& user) { return user + "-session"; }

// A user of the office with a current session, linked to the companies in the group of that
// name in each.
void insert_user(storage::Connection& conn, const std::string& id, const char* role, const char* group,
                 const std::vector<std::string>& companies) {
  storage::execute(conn,
                   "INSERT INTO users (id, username, password_hash, display_name, role) VALUES (?1, ?1, 'x', ?1, ?2)",
                   id, role);
  for (const std::string& company : companies) {
    storage::execute(conn, "INSERT INTO user_companies (user_id, company_id) VALUES (?1, ?2)", id, company);
    storage::execute(conn,
                     "INSERT INTO user_groups (company_id, user_id, group_id) "
                     "SELECT ?1, ?2, id FROM groups WHERE company_id = ?1 AND name = ?3",
                     company, id, group);
  }
  storage::execute(conn, "INSERT INTO sessions (id, user_id, expires_at) VALUES (?1, ?2, ?3)",
                   core::sha256_hex(session_of(id)), id,
                   core::format_rfc3339_utc(core::now() + std::chrono::hours(24)));
}

void seed(const storage::SqliteStorage& storage) {
  storage::DbTransaction db = storage.begin();
  seed_companies(db.conn(), kCompanies, kBooks);
  for (int a = 0; a < kAccountants; ++a) {
    std::vector<std::string> companies;
    for (int k = 0; k < kCompaniesPerAccountant; ++k) companies.push_back(accountant_company(a, k));
    insert_user(db.conn(), accountant_id(a), "Boekhouder", "Boekhouder", companies);
  }
  for (int p = 0; p < kPortalUsers; ++p) insert_user(db.conn(), portal_id(p), "Readonly", "Klant", {portal_company(p)});
  for (int k = 0; k < kIntegrations; ++k) {
    insert_user(db.conn(), integration_user_id(k), "Api", "Api", {integration_company(k)});
  }
  db.commit();
  set_backup_password(storage);
}

// An API key for each integration, made by the administrator through the API; the keys' texts.
std::vector<std::string> make_api_keys(int port) {
  httplib::Client http("127.0.0.1", port);
  http.set_read_timeout(600, 0);
  std::vector<std::string> keys;
  for (int k = 0; k < kIntegrations; ++k) {
    const nlohmann::json body = {{"name", "Koppeling " + std::to_string(k)},
                                 {"company_id", integration_company(k)},
                                 {"user_id", integration_user_id(k)}};
    auto result = http.Post("/api/v1/auth/api-keys", kSessionHeaders, body.dump(), "application/json");
    if (!result || result->status != 200) throw std::runtime_error("an API key was not made");
    keys.push_back(nlohmann::json::parse(result->body).at("api_key").get<std::string>());
  }
  return keys;
}

// ---- the load --------------------------------------------------------------------------

// The kinds of request, the reads first; the writes are the kinds whose answer 200 is a write.
const std::vector<std::string> kReads = {"trial_balance", "open_items", "portal_dashboard", "portal_transactions",
                                         "key_relations"};
const std::vector<std::string> kWrites = {"invoice", "key_invoice", "admin_companies", "admin_groups", "backup"};
const std::vector<std::string> kBookings = {"invoice", "key_invoice"};

httplib::Headers session_headers(const std::string& user) { return {{"X-Session-Id", session_of(user)}}; }
httplib::Headers key_headers(const std::string& key) { return {{"Authorization", "Bearer " + key}}; }

std::unique_ptr<httplib::Client> client_of(int port) {
  auto http = std::make_unique<httplib::Client>("127.0.0.1", port);
  http->set_read_timeout(600, 0);
  http->set_keep_alive(true);
  return http;
}

// The reads, each of one company by the headers given; the same paths under load and alone.
httplib::Result read(httplib::Client& http, const std::string& kind, const std::string& company,
                     const httplib::Headers& headers) {
  const std::string q = "?company_id=" + company;
  if (kind == "trial_balance") {
    return http.Get("/api/v1/reports/trial-balance" + q + "&fiscal_year=" + std::to_string(core::today_local().year()),
                    headers);
  }
  if (kind == "open_items") return http.Get("/api/v1/bank/open-items" + q, headers);
  if (kind == "portal_dashboard") return http.Get("/api/v1/client/dashboard" + q, headers);
  if (kind == "portal_transactions") return http.Get("/api/v1/client/transactions" + q + "&per_page=50", headers);
  return http.Get("/api/v1/relations" + q, headers);
}

// An invoice of the client's, most of them to a heavy relation; its reference "P<client>-<n>".
httplib::Result book_invoice(httplib::Client& http, const std::string& company, const httplib::Headers& headers,
                             std::mt19937& random, const std::string& client, int n) {
  const std::string relation = random() % 3 == 0 ? "r" + std::to_string(random() % kRelations) : kHeavy[n % 2];
  const std::int64_t net = 1'000 + static_cast<std::int64_t>(random() % 50'000);
  return http.Post("/api/v1/journals/book?force=true&company_id=" + company, headers,
                   invoice_body(company, core::today_local(), relation, "P" + client + "-" + std::to_string(n), net),
                   "application/json");
}

struct Load {
  int port;
  Recorder& recorder;
  const std::atomic<bool>& stop;
  std::map<std::string, std::string> accountant_groups;  // the id of the group "Boekhouder" by company
};

// An accountant: invoices, trial balances and open items of the companies he works in.
void accountant_loop(int a, const Load& load) {
  const auto http = client_of(load.port);
  const httplib::Headers headers = session_headers(accountant_id(a));
  std::mt19937 random(static_cast<unsigned>(a) + 1);
  for (int n = 1; !load.stop; ++n) {
    const std::string company = accountant_company(a, static_cast<int>(random() % kCompaniesPerAccountant));
    const unsigned pick = random() % 100;
    if (pick < 35) {
      timed(load.recorder, "invoice", [&] { return book_invoice(*http, company, headers, random, "a" + std::to_string(a), n); });
    } else {
      const char* kind = pick < 70 ? "trial_balance" : "open_items";
      timed(load.recorder, kind, [&] { return read(*http, kind, company, headers); });
    }
  }
}

void portal_loop(int p, const Load& load) {
  const auto http = client_of(load.port);
  const httplib::Headers headers = session_headers(portal_id(p));
  for (int n = 0; !load.stop; ++n) {
    const char* kind = n % 2 == 0 ? "portal_dashboard" : "portal_transactions";
    timed(load.recorder, kind, [&] { return read(*http, kind, portal_company(p), headers); });
  }
}

// An integration: the relations list, and now and then an invoice, by its API key.
void integration_loop(int k, const std::string& key, const Load& load) {
  const auto http = client_of(load.port);
  const httplib::Headers headers = key_headers(key);
  const std::string company = integration_company(k);
  std::mt19937 random(static_cast<unsigned>(k) + 100);
  for (int n = 1; !load.stop; ++n) {
    if (n % 3 == 0) {
      timed(load.recorder, "key_invoice", [&] { return book_invoice(*http, company, headers, random, "k" + std::to_string(k), n); });
    } else {
      timed(load.recorder, "key_relations", [&] { return read(*http, "key_relations", company, headers); });
    }
  }
}

// The administrator, every 2 s: an accountant gets an extra company, and the accountants' group
// in it, beside those he works in, and later loses them again; his own companies never change.
void admin_loop(const Load& load) {
  const auto http = client_of(load.port);
  std::map<int, bool> has_extra;
  for (int n = 0; !load.stop; ++n) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int a = n % kAccountants;
    const bool give = !has_extra[a];
    const std::string extra = accountant_company(a, kCompaniesPerAccountant);
    nlohmann::json companies = nlohmann::json::array();
    for (int k = 0; k < kCompaniesPerAccountant + (give ? 1 : 0); ++k) companies.push_back(accountant_company(a, k));
    const nlohmann::json list = {{"user_id", accountant_id(a)}, {"companies", companies}};
    timed(load.recorder, "admin_companies", [&] {
      return http->Put("/api/v1/auth/users/companies", kSessionHeaders, list.dump(), "application/json");
    });
    const nlohmann::json member = {{"group_id", load.accountant_groups.at(extra)}, {"user_id", accountant_id(a)}};
    timed(load.recorder, "admin_groups", [&] {
      return http->Post(std::string("/api/v1/groups/") + (give ? "add-user" : "remove-user") + "?company_id=" + extra,
                        kSessionHeaders, member.dump(), "application/json");
    });
    has_extra[a] = give;
  }
}

// An encrypted backup every 2 minutes, the first 2 minutes in.
void backup_loop(const Options& options, const Load& load) {
  const auto http = client_of(load.port);
  for (double at = 120; at < options.minutes * 60; at += 120) {
    if (!wait_until(load.recorder, at, load.stop)) return;
    timed(load.recorder, "backup",
          [&] { return http->Post("/api/v1/settings/backup-now", kSessionHeaders, "{}", "application/json"); });
  }
}

// ---- the quiet server ------------------------------------------------------------------

// Each read kind alone, by the first client of its kind, over its companies in turn: the median
// of 21.
std::map<std::string, double> reads_alone(int port, const std::vector<std::string>& keys) {
  const auto http = client_of(port);
  std::map<std::string, double> alone;
  for (const std::string& kind : kReads) {
    int n = 0;
    alone[kind] = median_ms(21, [&] {
      const int i = n++;
      httplib::Result result =
          kind == "key_relations"      ? read(*http, kind, integration_company(0), key_headers(keys[0]))
          : kind.starts_with("portal") ? read(*http, kind, portal_company(0), session_headers(portal_id(0)))
                                       : read(*http, kind, accountant_company(0, i % kCompaniesPerAccountant),
                                              session_headers(accountant_id(0)));
      if (!result || result->status != 200) throw std::runtime_error(kind + " failed on the quiet server");
    });
  }
  return alone;
}

// ---- the run ---------------------------------------------------------------------------

int run(const Options& options) {
  std::printf("Seeding %d companies ...\n", kCompanies);
  std::fflush(stdout);
  BenchServer server(api::api_route_groups(), seed);
  const std::filesystem::path db = server.storage().path();
  const std::vector<std::string> keys = make_api_keys(server.port());
  const BookingLog log_before = booking_log(server, "start");
  const std::int64_t bookings_before =
      storage::query_int(*server.storage().acquire(), "SELECT COUNT(*) FROM transactions");

  Recorder recorder;
  std::atomic<bool> stop{false};
  Load load{server.port(), recorder, stop, {}};
  storage::query(*server.storage().acquire(), "SELECT company_id, id FROM groups WHERE name = 'Boekhouder'",
                 [&](const storage::Row& row) { load.accountant_groups[row.text("company_id")] = row.text("id"); });
  std::vector<std::thread> threads;
  std::jthread text_index([&](std::stop_token halt) { app::text_index_loop(server.storage(), halt); });
  for (int a = 0; a < kAccountants; ++a) threads.emplace_back([&, a] { accountant_loop(a, load); });
  for (int p = 0; p < kPortalUsers; ++p) threads.emplace_back([&, p] { portal_loop(p, load); });
  for (int k = 0; k < kIntegrations; ++k) threads.emplace_back([&, k] { integration_loop(k, keys[k], load); });
  threads.emplace_back([&] { admin_loop(load); });
  threads.emplace_back([&] { backup_loop(options, load); });
  const auto windows = static_cast<std::size_t>(options.minutes * 60 / options.window_s + 0.5);
  std::vector<double> db_mib;  // at each window's end
  for (std::size_t w = 1; w <= windows; ++w) {
    wait_until(recorder, options.window_s * static_cast<double>(w), stop);
    db_mib.push_back(static_cast<double>(size_or_zero(db)) / (1 << 20));
  }
  stop = true;
  for (auto& t : threads) t.join();
  text_index.request_stop();
  text_index.join();

  std::printf("\n%d accountants, %d portal users, %d API-key integrations and an administrator (%d clients, "
              "%zu request workers) over %d companies for %.1f minutes, windows of %.0f s\n\n",
              kAccountants, kPortalUsers, kIntegrations, kAccountants + kPortalUsers + kIntegrations + 1,
              api::TransportLimits{}.workers, kCompanies,
              options.minutes, options.window_s);
  std::vector<std::string> kinds = kReads;
  kinds.insert(kinds.end(), kWrites.begin(), kWrites.end());
  print_window_head({"requests served", "writes answered"}, kinds, {"db MiB at end"});
  std::vector<WindowSamples> split = split_windows(recorder, options.window_s, windows);
  for (std::size_t w = 0; w < windows; ++w) {
    std::size_t writes = 0;
    for (const std::string& k : kWrites) writes += split[w].ok_by_kind[k];
    std::printf("| %.0f-%.0f s | %zu | %zu |", split[w].from_s, split[w].to_s, split[w].count, writes);
    for (const std::string& k : kinds) print_p50_p99(split[w].ms_by_kind[k]);
    std::printf(" %.1f |\n", db_mib[w]);
  }
  const std::optional<std::string> fault = print_not_ok(recorder);
  check_acknowledged(recorder, kBookings, server.storage(),
                     "SELECT COUNT(*) FROM transactions WHERE description LIKE 'Factuur P%'");
  std::printf("bookings in the file: %lld before the load, %lld after\n", static_cast<long long>(bookings_before),
              static_cast<long long>(storage::query_int(*server.storage().acquire(), "SELECT COUNT(*) FROM transactions")));

  const std::map<std::string, double> alone = reads_alone(server.port(), keys);
  const BookingLog log_after = booking_log(server, "end");
  std::map<std::string, std::vector<double>> under_load;
  for (const Sample& s : recorder.samples) under_load[s.kind].push_back(s.ms);
  std::printf("\n| read | p50 under load ms | p50 alone on the grown file ms | ratio |\n|---|---|---|---|\n");
  double worst_ratio = 0;
  std::string worst;
  for (const std::string& kind : kReads) {
    const double loaded = percentile(under_load[kind], 0.5);
    const double ratio = loaded / alone.at(kind);
    if (ratio > worst_ratio) worst_ratio = ratio, worst = kind;
    std::printf("| %s | %.1f | %.1f | %.1f |\n", kind.c_str(), loaded, alone.at(kind), ratio);
  }
  print_booking_log(log_before, log_after);

  const double served_ratio = split.size() >= 2 && split.front().count > 0
                                  ? static_cast<double>(split.back().count) / static_cast<double>(split.front().count)
                                  : 0;
  print_aims({{"last window serves at least 0.9 of the first", fixed(served_ratio, 2), served_ratio >= 0.9},
              {"each read's p50 under load within 10x of it alone", fixed(worst_ratio, 1) + " (" + worst + ")",
               worst_ratio <= 10}});
  if (fault) throw std::runtime_error(*fault);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  static Options options;  // static, for the run that main_of calls
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--window" && i + 1 < argc) {
      options.window_s = std::atof(argv[++i]);
    } else {
      options.minutes = std::atof(arg.c_str());
    }
  }
  if (options.minutes <= 0 || options.window_s <= 0) {
    std::fprintf(stderr, "peak_load_bench: [minutes] [--window seconds]\n");
    return 1;
  }
  return brevanto::bench::main_of("peak_load_bench", [] { return run(options); });
}
