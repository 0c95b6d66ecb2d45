// A busy office day, through every layer of the API on loopback, for a given number of minutes:
// several clients over several companies book sales invoices (most of them on two heavily used
// relations, a walk-in customer and a payment provider, each with thousands of invoices in the
// last year) and payments, upload bank statements and read reports (trial balance, open items,
// debtors, profit and loss), while XAF exports, full exports and encrypted backups run now and
// then (10, 5 and 8 of them in 30 minutes, and one of each in a shorter run at least). The
// bookings are of the size the seeded books hold and skip the duplicate search ("force=true"),
// which would take many of them for bookings made before; it looks for equal amounts on an
// account, whoever the relation.
//
// Per window of the run: the request rate, p50 and p99 per kind, resident memory at the window's
// end and its peak in the window, the database file and its write-ahead log (the log's largest
// size while no export or backup ran, and while one did). Then, on the quiet server: an invoice to
// a heavy relation against one to a relation without lines and one in a company made just now
// (median of 31 each), the pages of log one booking writes before the load and after it, and the
// open-items list and the trial balance against their statements, before the load and after it,
// with the statements' plans. Last, the aims: the log under 64 MiB outside a running export or
// backup, the last window's rate at least 0.9 of the first's, the heavy-relation invoice within
// 1.5 times the new-relation one.
//
//   steady_load_bench                       the office day: 30 minutes in windows of 5 minutes, 8
//                                           clients over 13 companies, the file growing as it books
//   steady_load_bench 3                     3 minutes in windows of 30 s
//   steady_load_bench 3 --companies 4       over 4 companies, seeded sooner
//   steady_load_bench 10 --window 60 --clients 8 --companies 4
//   BREVANTO_BENCH_MINUTES=3 make bench     the minutes from the environment
//
// A benchmark, not a test: it fails only when the server answers 5xx or drops a request, or a
// booking it acknowledged is missing from the books.

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/api_router.h"
#include "app/loops.h"
#include "bank/store.h"
#include "bench_server.h"
#include "core/clock.h"
#include "core/date.h"
#include "ledger/store.h"
#include "office_load.h"
#include "storage/sqlite_storage.h"

namespace {

using namespace brevanto;
using namespace brevanto::bench;

struct Options {
  double minutes = 30;
  double window_s = 0;  // 0: a sixth of the run
  int clients = 8;
  int companies = 13;
};

// ---- the office ------------------------------------------------------------------------

// Of each company: 2,700 invoices for each heavy relation and 12,000 for the others.
constexpr BooksSize kBooks{2'700, 12'000};

void seed(const storage::SqliteStorage& storage, int companies) {
  storage::DbTransaction db = storage.begin();
  seed_companies(db.conn(), companies, kBooks);
  db.commit();
  set_backup_password(storage);
}

// ---- the load --------------------------------------------------------------------------

std::string payment_body(const std::string& company, const core::Date& date, const std::string& relation,
                         const std::string& ref, const std::string& amount) {
  nlohmann::json lines = nlohmann::json::array();
  lines.push_back({{"line_nr", 1}, {"account_id", "1100"}, {"effective_date", date.to_string()},
                   {"description", "Betaling"}, {"amount", amount}, {"debit_credit", "Debit"}});
  lines.push_back({{"line_nr", 2}, {"account_id", "1300"}, {"effective_date", date.to_string()},
                   {"description", "Betaling"}, {"amount", amount}, {"debit_credit", "Credit"},
                   {"relation_id", relation}, {"invoice_ref", ref}});
  return nlohmann::json({{"company_id", company}, {"id", 0}, {"journal_id", "BANK"}, {"description", "Betaling " + ref},
                         {"period_number", date.month()}, {"fiscal_year", date.year()}, {"date", date.to_string()},
                         {"lines", lines}})
      .dump();
}

// A statement of a few lines no upload had before.
std::string statement_csv(int client, int n, const core::Date& date) {
  std::string csv = "date,amount,description,name,iban\n";
  for (int i = 0; i < 4; ++i) {
    csv += date.to_string() + "," + cents_text(1'000 + (n * 37 + i) % 90'000) + ",Betaling " + std::to_string(client) +
           "-" + std::to_string(n) + "-" + std::to_string(i) + ",Relatie " + std::to_string(i) + " BV,\n";
  }
  return csv;
}

// A client of one company: invoices (most to the heavy relations), payments that settle them,
// statement uploads and report reads, in a fixed random order, until the end.
void client_loop(int client, const Options& options, int port, Recorder& recorder, const std::atomic<bool>& stop) {
  httplib::Client http("127.0.0.1", port);
  http.set_read_timeout(600, 0);
  http.set_keep_alive(true);
  const std::string company = company_id(client % options.companies);
  const std::string q = "?company_id=" + company;
  const core::Date today = core::today_local();
  const std::string year = std::to_string(today.year());
  std::mt19937 random(static_cast<unsigned>(client) + 1);
  struct Unpaid {
    std::string relation, ref, total;
  };
  std::deque<Unpaid> unpaid;  // the client's invoices, the oldest first
  int n = 0;
  while (!stop) {
    ++n;
    const unsigned pick = random() % 100;
    // Of the size the books hold; the bookings skip the duplicate search ("force"), which would
    // take many of them for one made before.
    const std::int64_t net = 1'000 + static_cast<std::int64_t>(random() % 50'000);
    const std::string ref = "B" + std::to_string(client) + "-" + std::to_string(n);
    if (pick < 30 || (pick < 55 && unpaid.empty())) {
      const std::string relation = pick < 20 ? kHeavy[n % 2] : "r" + std::to_string(random() % kRelations);
      const int status = timed(recorder, pick < 20 ? "invoice_heavy" : "invoice", [&] {
        return http.Post("/api/v1/journals/book" + q + "&force=true", kSessionHeaders,
                         invoice_body(company, today, relation, ref, net), "application/json");
      });
      if (status == 200) unpaid.push_back({relation, ref, invoice_of(net).total});
    } else if (pick < 55) {
      // Most invoices are paid, in full, the oldest first.
      const Unpaid paid = unpaid.front();
      unpaid.pop_front();
      timed(recorder, "payment", [&] {
        return http.Post("/api/v1/journals/book" + q + "&force=true", kSessionHeaders,
                         payment_body(company, today, paid.relation, paid.ref, paid.total), "application/json");
      });
    } else if (pick < 60) {
      const httplib::MultipartFormDataItems form = {
          {"file", statement_csv(client, n, today), "afschrift.csv", "text/csv"}};
      timed(recorder, "bank_upload", [&] { return http.Post("/api/v1/bank/parse" + q, kSessionHeaders, form); });
    } else if (pick < 70) {
      timed(recorder, "trial_balance",
            [&] { return http.Get("/api/v1/reports/trial-balance" + q + "&fiscal_year=" + year, kSessionHeaders); });
    } else if (pick < 80) {
      timed(recorder, "open_items", [&] { return http.Get("/api/v1/bank/open-items" + q, kSessionHeaders); });
    } else if (pick < 90) {
      timed(recorder, "debtors", [&] { return http.Get("/api/v1/reports/debtors" + q + "&fiscal_year=" + year, kSessionHeaders); });
    } else {
      timed(recorder, "profit_loss",
            [&] { return http.Get("/api/v1/reports/profit-loss" + q + "&fiscal_year=" + year, kSessionHeaders); });
    }
  }
}

// The long work: 10 XAF exports, 5 full exports and 8 encrypted backups spread over the run,
// one at a time, each counted in long_work while it runs.
void long_work_loop(const Options& options, int port, Recorder& recorder, std::atomic<int>& long_work,
                    const std::atomic<bool>& stop) {
  httplib::Client http("127.0.0.1", port);
  http.set_read_timeout(1200, 0);
  const double run_s = options.minutes * 60;
  struct Due {
    double at_s;
    const char* kind;
  };
  std::vector<Due> plan;
  const auto spread = [&](int count, const char* kind, double offset) {
    for (int i = 0; i < count; ++i) plan.push_back({run_s * (i + offset) / count, kind});
  };
  // As many as an office's 30 minutes hold (10, 5 and 8), and one of each at least.
  const auto share = [&](int per_half_hour) { return std::max(1, static_cast<int>(per_half_hour * run_s / 1800 + 0.5)); };
  spread(share(10), "xaf_export", 0.3);
  spread(share(5), "full_export", 0.6);
  spread(share(8), "backup", 0.9);
  std::sort(plan.begin(), plan.end(), [](const Due& a, const Due& b) { return a.at_s < b.at_s; });
  const std::string year = std::to_string(core::today_local().year());
  int n = 0;
  for (const Due& due : plan) {
    if (!wait_until(recorder, due.at_s, stop)) return;
    const std::string q = "?company_id=" + company_id(n++ % options.companies);
    ++long_work;
    const std::string kind = due.kind;
    timed(recorder, due.kind, [&] {
      if (kind == "xaf_export") return http.Get("/api/v1/xaf/export" + q + "&year=" + year, kSessionHeaders);
      if (kind == "full_export") return http.Get("/api/v1/exports/full" + q, kSessionHeaders);
      return http.Post("/api/v1/settings/backup-now", kSessionHeaders, "{}", "application/json");
    });
    --long_work;
  }
}

struct Window {
  double rss_mib = 0, peak_mib = 0, db_mib = 0, wal_mib = 0;
  // The log's largest size while no long work ran nor had just ended, while it ran, and the
  // longest it took after long work to be back under the aim.
  double wal_outside_mib = 0, wal_during_mib = 0, back_under_s = 0;
};

constexpr double kLogAimMib = 64;

// Every quarter second: the log's size, by whether long work ran or had just ended and the log
// was not back under the aim yet; at each window's end the rest.
void sample_loop(const Options& options, const std::filesystem::path& db, Recorder& recorder,
                 const std::atomic<int>& long_work, const std::atomic<bool>& stop, std::vector<Window>& windows) {
  Window current;
  double ended_at = -1;  // the end of the last long work while the log is not back under, else -1
  reset_peak();
  while (!stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const double wal = static_cast<double>(size_or_zero(db.string() + "-wal")) / (1 << 20);
    const double now_s = recorder.seconds_since_start();
    if (long_work > 0) {
      current.wal_during_mib = std::max(current.wal_during_mib, wal);
      ended_at = now_s;
    } else if (ended_at >= 0 && wal >= kLogAimMib) {
      current.back_under_s = std::max(current.back_under_s, now_s - ended_at);
    } else {
      if (ended_at >= 0) current.back_under_s = std::max(current.back_under_s, now_s - ended_at);
      ended_at = -1;
      current.wal_outside_mib = std::max(current.wal_outside_mib, wal);
    }
    if (now_s >= options.window_s * static_cast<double>(windows.size() + 1)) {
      current.rss_mib = static_cast<double>(status_kib("VmRSS")) / 1024;
      current.peak_mib = static_cast<double>(status_kib("VmHWM")) / 1024;
      current.db_mib = static_cast<double>(size_or_zero(db)) / (1 << 20);
      current.wal_mib = wal;
      windows.push_back(current);
      current = Window{};
      reset_peak();
    }
  }
}

// An invoice to a heavy relation, one to a relation without lines, and one in a company made just
// now, taken in turns, kQuietRuns of each.
constexpr int kQuietRuns = 31;
struct InvoiceCosts {
  double heavy_ms, new_ms, fresh_company_ms;
};

InvoiceCosts invoice_costs(const bench::BenchServer& server) {
  const core::Date today = core::today_local();
  {
    storage::DbTransaction db = server.storage().begin();
    insert_company(db.conn(), "fresh");
    seed_master_data(db.conn(), "fresh");
    for (int i = 0; i < kQuietRuns; ++i) {
      storage::execute(db.conn(), "INSERT INTO relations (company_id, id, name) VALUES ('default', ?1, ?1)",
                       "new" + std::to_string(i));
    }
    db.commit();
  }
  httplib::Client http("127.0.0.1", server.port());
  http.set_read_timeout(600, 0);
  std::vector<double> heavy, fresh_relation, fresh_company;
  std::int64_t quiet_count = 0;  // each booking an amount of its own, of the size the books hold
  const auto book = [&](const std::string& company, const std::string& relation, const std::string& ref) {
    return bench::millis([&] {
      book_or_throw(http, company, invoice_body(company, today, relation, ref, 1'000 + ++quiet_count * 4'567 % 49'000));
    });
  };
  for (int i = 0; i < kQuietRuns; ++i) {
    heavy.push_back(book("default", kHeavy[i % 2], "Q-heavy-" + std::to_string(i)));
    fresh_relation.push_back(book("default", "new" + std::to_string(i), "Q-new-" + std::to_string(i)));
    fresh_company.push_back(book("fresh", "r" + std::to_string(i), "Q-fresh-" + std::to_string(i)));
  }
  return {median_of(heavy), median_of(fresh_relation), median_of(fresh_company)};
}

// A route against its statement alone (every row read on a pooled connection), median of 5 each.
struct Against {
  double route_ms, statement_ms;
  std::int64_t rows;
};

template <class... Args>
Against route_against_statement(const bench::BenchServer& server, const std::string& path, std::string_view sql,
                                const Args&... args) {
  httplib::Client http("127.0.0.1", server.port());
  http.set_read_timeout(600, 0);
  Against a{};
  a.route_ms = bench::median_ms(5, [&] {
    auto result = http.Get(path, kSessionHeaders);
    if (!result || result->status != 200) throw std::runtime_error(path + " failed");
  });
  a.statement_ms = bench::median_ms(5, [&] {
    a.rows = 0;
    storage::query(*server.storage().acquire(), sql, [&](const storage::Row& row) { a.rows += row.column_count() > 0; },
                   args...);
  });
  return a;
}

std::string plan_of(const bench::BenchServer& server, std::string_view sql, const std::string& company,
                    const std::string& second) {
  storage::Statement st = server.storage().acquire()->prepare("EXPLAIN QUERY PLAN " + std::string(sql));
  st.bind(1, company);
  if (!second.empty()) st.bind(2, second);
  std::string plan;
  while (st.step()) plan += (plan.empty() ? "" : "; ") + st.row().text("detail");
  return plan;
}

struct ReadCosts {
  Against open_items, trial_balance;
  std::int64_t lines;
};

ReadCosts read_costs(const bench::BenchServer& server) {
  const std::string year = std::to_string(core::today_local().year());
  const std::string debtors = ledger::relation_accounts(server.storage(), "default", ledger::RelationSide::Debtors).json();
  ReadCosts costs;
  costs.open_items = route_against_statement(server, "/api/v1/bank/open-items?company_id=default",
                                             bank::bank_store_statements().at("kUnsettledListLines"), "default",
                                             debtors, nullptr);
  costs.trial_balance =
      route_against_statement(server, "/api/v1/reports/trial-balance?company_id=default&fiscal_year=" + year,
                              ledger::ledger_store_statements().at("kBalanceLines"), "default", std::stoi(year));
  costs.lines = storage::query_int(*server.storage().acquire(),
                                   "SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'default'");
  return costs;
}

// ---- the run ---------------------------------------------------------------------------

int run(const Options& options) {
  std::printf("Seeding %d companies ...\n", options.companies);
  std::fflush(stdout);
  bench::BenchServer server(api::api_route_groups(), [&](const storage::SqliteStorage& s) { seed(s, options.companies); });
  const std::filesystem::path db = server.storage().path();
  const ReadCosts before = read_costs(server);
  const BookingLog log_before = booking_log(server, "start");

  Recorder recorder;
  std::atomic<bool> stop{false};
  std::atomic<int> long_work{0};
  std::vector<Window> windows;
  std::vector<std::thread> threads;
  // The server's own text-index round, which takes the day's new rows into the search indexes.
  std::jthread text_index([&](std::stop_token halt) { app::text_index_loop(server.storage(), halt); });
  for (int c = 0; c < options.clients; ++c) {
    threads.emplace_back([&, c] { client_loop(c, options, server.port(), recorder, stop); });
  }
  threads.emplace_back([&] { long_work_loop(options, server.port(), recorder, long_work, stop); });
  threads.emplace_back([&] { sample_loop(options, db, recorder, long_work, stop, windows); });
  std::this_thread::sleep_for(std::chrono::duration<double>(options.minutes * 60 + 0.5));
  stop = true;
  for (auto& t : threads) t.join();
  text_index.request_stop();
  text_index.join();

  std::printf("\n%d clients over %d companies for %.1f minutes, windows of %.0f s\n\n", options.clients,
              options.companies, options.minutes, options.window_s);
  const std::vector<std::string> kinds = {"invoice_heavy", "invoice",     "payment",    "bank_upload",
                                          "trial_balance", "open_items",  "debtors",    "profit_loss",
                                          "xaf_export",    "full_export", "backup"};
  print_window_head({"requests/s"}, kinds,
                    {"RSS / peak MiB", "db / log MiB at end", "log max outside / during long work MiB",
                     "back under 64 MiB after it, s"});
  std::vector<double> rates;
  std::vector<WindowSamples> split = split_windows(recorder, options.window_s, windows.size());
  for (std::size_t w = 0; w < windows.size(); ++w) {
    rates.push_back(static_cast<double>(split[w].count) / options.window_s);
    std::printf("| %.0f-%.0f s | %.1f |", split[w].from_s, split[w].to_s, rates.back());
    for (const std::string& k : kinds) print_p50_p99(split[w].ms_by_kind[k]);
    const Window& win = windows[w];
    std::printf(" %.0f / %.0f | %.1f / %.1f | %.1f / %.1f | %.2f |\n", win.rss_mib, win.peak_mib, win.db_mib,
                win.wal_mib, win.wal_outside_mib, win.wal_during_mib, win.back_under_s);
  }
  const std::optional<std::string> fault = print_not_ok(recorder);
  check_acknowledged(recorder, {"invoice_heavy", "invoice", "payment"}, server.storage(),
                     "SELECT COUNT(*) FROM transactions WHERE description LIKE 'Factuur B%' OR description LIKE "
                     "'Betaling B%'");

  const InvoiceCosts invoices = invoice_costs(server);
  const ReadCosts after = read_costs(server);
  const BookingLog log_after = booking_log(server, "end");
  std::printf("\n\n| on the quiet server | ms |\n|---|---|\n");
  std::printf("| invoice to a heavy relation (median of %d) | %.1f |\n", kQuietRuns, invoices.heavy_ms);
  std::printf("| invoice to a relation without lines | %.1f |\n", invoices.new_ms);
  std::printf("| invoice in a company made just now | %.1f |\n", invoices.fresh_company_ms);
  print_booking_log(log_before, log_after);
  std::printf("\n| company \"default\", %lld lines before, %lld after | before: route / statement ms (rows) | after "
              "| growth route / statement / lines |\n|---|---|---|---|\n",
              static_cast<long long>(before.lines), static_cast<long long>(after.lines));
  const auto row = [&](const char* name, const Against& b, const Against& a) {
    std::printf("| %s | %.1f / %.1f (%lld) | %.1f / %.1f (%lld) | %.2f / %.2f / %.2f |\n", name, b.route_ms,
                b.statement_ms, static_cast<long long>(b.rows), a.route_ms, a.statement_ms,
                static_cast<long long>(a.rows), a.route_ms / b.route_ms, a.statement_ms / b.statement_ms,
                static_cast<double>(after.lines) / static_cast<double>(before.lines));
  };
  row("GET /api/v1/bank/open-items", before.open_items, after.open_items);
  row("GET /api/v1/reports/trial-balance", before.trial_balance, after.trial_balance);
  const std::string debtors = ledger::relation_accounts(server.storage(), "default", ledger::RelationSide::Debtors).json();
  std::printf("\nplan of the open items: %s\nplan of the trial balance: %s\n",
              plan_of(server, bank::bank_store_statements().at("kUnsettledListLines"), "default", debtors).c_str(),
              plan_of(server, ledger::ledger_store_statements().at("kBalanceLines"), "default",
                      std::to_string(core::today_local().year()))
                  .c_str());

  double wal_outside = 0, back_under = 0;
  for (const Window& w : windows) {
    wal_outside = std::max(wal_outside, w.wal_outside_mib);
    back_under = std::max(back_under, w.back_under_s);
  }
  const double rate_ratio = rates.size() >= 2 && rates.front() > 0 ? rates.back() / rates.front() : 0;
  const double heavy_ratio = invoices.heavy_ms / invoices.new_ms;
  print_aims({{"log under 64 MiB outside long work, and back under it after (within s)",
               fixed(wal_outside, 1) + " MiB (" + fixed(back_under, 2) + " s)", wal_outside < kLogAimMib},
              {"last window's rate at least 0.9 of the first's", fixed(rate_ratio, 2), rate_ratio >= 0.9},
              {"heavy-relation invoice within 1.5x of a new relation's", fixed(heavy_ratio, 2), heavy_ratio <= 1.5}});
  if (fault) throw std::runtime_error(*fault);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  static Options options;  // static, for the run that main_of calls
  if (const char* minutes = std::getenv("BREVANTO_BENCH_MINUTES")) options.minutes = std::atof(minutes);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto next = [&] { return i + 1 < argc ? std::atof(argv[++i]) : 0.0; };
    if (arg == "--window") {
      options.window_s = next();
    } else if (arg == "--clients") {
      options.clients = static_cast<int>(next());
    } else if (arg == "--companies") {
      options.companies = static_cast<int>(next());
    } else {
      options.minutes = std::atof(arg.c_str());
    }
  }
  if (options.window_s <= 0) options.window_s = options.minutes * 60 / 6;
  if (options.minutes <= 0 || options.clients <= 0 || options.companies <= 0) {
    std::fprintf(stderr, "steady_load_bench: [minutes] [--window seconds] [--clients n] [--companies n]\n");
    return 1;
  }
  return brevanto::bench::main_of("steady_load_bench", [] { return run(options); });
}
