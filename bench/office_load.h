#pragma once
// The pieces of the office-load benchmarks (steady_load_bench, peak_load_bench): the books of a
// company written straight into its tables, as books brought from an older release stand, the
// bodies of the bookings the clients send, the record of every request timed by kind and split
// into windows, what the server must never do under load (5xx, a dropped request, an
// acknowledged booking missing), and the pages of log one booking writes.

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_server.h"
#include "companies/creation.h"
#include "core/date.h"
#include "settings/secrets.h"
#include "storage/sqlite_storage.h"

namespace brevanto::bench {

using Clock = std::chrono::steady_clock;

// ---- the books -------------------------------------------------------------------------

constexpr int kRelations = 500;  // per company, besides the two heavy ones
inline const char* const kHeavy[] = {"walkin", "psp"};

// The office's companies: "default", then "c1", "c2", ...
inline std::string company_id(int c) { return c == 0 ? "default" : "c" + std::to_string(c); }

inline std::string cents_text(std::int64_t cents) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(cents / 100),
                static_cast<long long>(cents % 100));
  return text;
}

// An invoice of net cents: the debtor line, revenue and 21% VAT, all three carrying the relation.
struct Invoice {
  std::string total, net, vat;
};

inline Invoice invoice_of(std::int64_t net_cents) {
  const std::int64_t vat = (net_cents * 21 + 50) / 100;
  return {cents_text(net_cents + vat), cents_text(net_cents), cents_text(vat)};
}

// The chart, VAT code, journals and relations of a company, on the caller's connection.
inline void seed_master_data(storage::Connection& conn, const std::string& company) {
  const struct {
    const char* id;
    const char* name;
    const char* type;
  } accounts[] = {{"1100", "Bank", "Balance"},      {"1300", "Debiteuren", "Balance"},
                  {"1500", "Te betalen btw", "Balance"}, {"4000", "Kosten", "ProfitLoss"},
                  {"8000", "Omzet", "ProfitLoss"}};
  for (const auto& a : accounts) {
    storage::execute(conn,
                     "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES (?1, ?2, ?3, ?4)",
                     company, a.id, a.name, a.type);
  }
  storage::execute(conn,
                   "INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id) "
                   "VALUES (?1, 'H', 'Hoog', '21', '1500')",
                   company);
  for (const auto& [id, type] : {std::pair{"VERK", "Sales"}, {"BANK", "Bank"}, {"MEMO", "Memorial"}}) {
    storage::execute(conn, "INSERT INTO journals (company_id, id, description, journal_type) VALUES (?1, ?2, ?2, ?3)",
                     company, id, type);
  }
  for (const char* heavy : kHeavy) {
    storage::execute(conn, "INSERT INTO relations (company_id, id, name) VALUES (?1, ?2, ?2)", company, heavy);
  }
  for (int r = 0; r < kRelations; ++r) {
    storage::execute(conn, "INSERT INTO relations (company_id, id, name) VALUES (?1, ?2, ?3)", company,
                     "r" + std::to_string(r), "Relatie " + std::to_string(r) + " BV");
  }
}

// A company of the office, with its groups, the bench's user its administrator.
inline void insert_company(storage::Connection& conn, const std::string& id) {
  companies::NewCompany company;
  company.id = id;
  company.name = "Klant " + id;
  companies::insert_new_company(conn, company, "u1");
}

// A posted booking with its lines, written straight into the tables.
struct SeedLine {
  const char* account;
  const char* side;
  std::string amount;
  std::optional<std::string> relation;
  std::optional<std::string> invoice;
};

inline void insert_booking(storage::Connection& conn, const std::string& company, std::int64_t id,
                           const char* journal, const core::Date& date, const std::vector<SeedLine>& lines) {
  const auto year = static_cast<int>(date.year());
  const auto month = static_cast<int>(date.month());
  storage::execute(conn,
                   "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                   "date) VALUES (?1, ?2, ?3, 'Boeking', ?4, ?5, ?6)",
                   company, id, journal, month, year, date);
  int nr = 0;
  for (const SeedLine& line : lines) {
    storage::execute(conn,
                     "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                     "description, amount, debit_credit, relation_id, invoice_ref, tx_fiscal_year, tx_period_number, "
                     "tx_is_posted, tx_date) VALUES (?1, ?2, ?3, ?4, ?5, 'Regel', ?6, ?7, ?8, ?9, ?10, ?11, 1, ?5)",
                     company, id, ++nr, line.account, date, line.amount, line.side, line.relation, line.invoice, year,
                     month);
  }
}

// How many invoices a company's books hold: for each heavy relation over the last year, and for
// the other relations over two years. Half of them are paid.
struct BooksSize {
  int heavy_invoices;
  int other_invoices;
};

inline void seed_books(storage::Connection& conn, const std::string& company, const core::Date& today,
                       BooksSize size) {
  std::int64_t id = 0;
  std::mt19937 random(7);
  const auto book = [&](const std::string& relation, int days_back, int n) {
    const core::Date date = today.add_days(-days_back);
    const Invoice inv = invoice_of(1'000 + static_cast<std::int64_t>(random() % 50'000));
    const std::string ref = "S-" + std::to_string(n);
    insert_booking(conn, company, ++id, "VERK", date,
                   {{"1300", "Debit", inv.total, relation, ref},
                    {"8000", "Credit", inv.net, relation, std::nullopt},
                    {"1500", "Credit", inv.vat, relation, std::nullopt}});
    if (n % 2 == 0) {
      insert_booking(conn, company, ++id, "BANK", date.add_days(3),
                     {{"1100", "Debit", inv.total, std::nullopt, std::nullopt},
                      {"1300", "Credit", inv.total, relation, ref}});
    }
  };
  int n = 0;
  for (const char* heavy : kHeavy) {
    for (int i = 0; i < size.heavy_invoices; ++i) book(heavy, 4 + (i * 360) / size.heavy_invoices, ++n);
  }
  for (int i = 0; i < size.other_invoices; ++i) {
    book("r" + std::to_string(i % kRelations), 4 + (i * 720) / size.other_invoices, ++n);
  }
  storage::execute(conn, "INSERT INTO sequences (company_id, name, value) VALUES (?1, 'transaction_id', ?2)", company,
                   id);
}

// The office's companies, "default" and the count after it, each with its master data and books.
inline void seed_companies(storage::Connection& conn, int count, BooksSize size) {
  const core::Date today = core::today_local();
  for (int c = 0; c < count; ++c) {
    const std::string company = company_id(c);
    if (c > 0) insert_company(conn, company);
    seed_master_data(conn, company);
    seed_books(conn, company, today, size);
  }
}

// The password the encrypted backups of the run are made with.
inline void set_backup_password(const storage::SqliteStorage& storage) {
  storage::set_setting(*storage.acquire(), "default", "backup_encryption_password",
                       settings::stored_setting_value(storage, "backup_encryption_password", "bench-backup-wachtwoord"));
}

// ---- the bookings the clients send -----------------------------------------------------

// A sales invoice of net cents to the relation, its debtor line carrying the reference; its
// description "Factuur <ref>".
inline std::string invoice_body(const std::string& company, const core::Date& date, const std::string& relation,
                                const std::string& ref, std::int64_t net_cents) {
  const Invoice inv = invoice_of(net_cents);
  nlohmann::json lines = nlohmann::json::array();
  const struct {
    const char* account;
    const char* side;
    std::string amount;
    bool ref;
  } invoice_lines[] = {
      {"1300", "Debit", inv.total, true}, {"8000", "Credit", inv.net, false}, {"1500", "Credit", inv.vat, false}};
  int nr = 0;
  for (const auto& s : invoice_lines) {
    nlohmann::json line = {{"line_nr", ++nr},          {"account_id", s.account}, {"effective_date", date.to_string()},
                           {"description", "Factuur"}, {"amount", s.amount},      {"debit_credit", s.side},
                           {"relation_id", relation}};
    if (s.ref) line["invoice_ref"] = ref;
    lines.push_back(line);
  }
  return nlohmann::json({{"company_id", company}, {"id", 0}, {"journal_id", "VERK"}, {"description", "Factuur " + ref},
                         {"period_number", date.month()}, {"fiscal_year", date.year()}, {"date", date.to_string()},
                         {"lines", lines}})
      .dump();
}

// ---- the record of the run ---------------------------------------------------------------

struct Sample {
  const char* kind;
  double at_s;  // since the start, at the answer
  double ms;
  int status;
};

struct Recorder {
  Clock::time_point start = Clock::now();
  std::mutex mu;
  std::vector<Sample> samples;

  void add(const char* kind, Clock::time_point began, int status) {
    const auto now = Clock::now();
    const std::lock_guard lock(mu);
    samples.push_back({kind, std::chrono::duration<double>(now - start).count(),
                       std::chrono::duration<double, std::milli>(now - began).count(), status});
  }
  double seconds_since_start() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
};

inline const httplib::Headers kSessionHeaders = {{"X-Session-Id", kSession}};

// One request of a kind, timed; its status (0 when nothing came back).
template <class Send>
int timed(Recorder& recorder, const char* kind, Send&& send) {
  const auto began = Clock::now();
  const httplib::Result result = send();
  const int status = result ? result->status : 0;
  recorder.add(kind, began, status);
  return status;
}

// Sleeps until the run has lasted at_s or is stopped; false when stopped.
inline bool wait_until(const Recorder& recorder, double at_s, const std::atomic<bool>& stop) {
  while (!stop && recorder.seconds_since_start() < at_s) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return !stop;
}

inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

inline double median_of(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// The samples of one window of the run, by kind.
struct WindowSamples {
  double from_s = 0, to_s = 0;
  std::size_t count = 0;
  std::map<std::string, std::vector<double>> ms_by_kind;
  std::map<std::string, std::size_t> ok_by_kind;  // answered 200
};

inline std::vector<WindowSamples> split_windows(const Recorder& recorder, double window_s, std::size_t windows) {
  std::vector<WindowSamples> split(windows);
  for (std::size_t w = 0; w < windows; ++w) {
    split[w].from_s = window_s * static_cast<double>(w);
    split[w].to_s = split[w].from_s + window_s;
  }
  for (const Sample& s : recorder.samples) {
    const auto w = static_cast<std::size_t>(s.at_s / window_s);
    if (w >= windows) continue;
    ++split[w].count;
    split[w].ms_by_kind[s.kind].push_back(s.ms);
    if (s.status == 200) ++split[w].ok_by_kind[s.kind];
  }
  return split;
}

// " p50 / p99 (count) |" of a kind's times, or " - |" when none.
inline void print_p50_p99(const std::vector<double>& ms) {
  if (ms.empty()) {
    std::printf(" - |");
  } else {
    std::printf(" %.1f / %.1f (%zu) |", percentile(ms, 0.5), percentile(ms, 0.99), ms.size());
  }
}

// The table head "| window | <first columns> | <kind> p50/p99 ms | ... | <last columns> |".
inline void print_window_head(const std::vector<std::string>& first, const std::vector<std::string>& kinds,
                              const std::vector<std::string>& last) {
  std::printf("| window |");
  for (const std::string& c : first) std::printf(" %s |", c.c_str());
  for (const std::string& k : kinds) std::printf(" %s p50/p99 ms |", k.c_str());
  for (const std::string& c : last) std::printf(" %s |", c.c_str());
  std::printf("\n|---|");
  for (std::size_t i = 0; i < first.size() + kinds.size() + last.size(); ++i) std::printf("---|");
  std::printf("\n");
}

// Prints every answer that was not 200; returns the first that ends a load benchmark (a 5xx or a
// dropped request, where a missed aim is only printed), or nothing.
inline std::optional<std::string> print_not_ok(const Recorder& recorder) {
  std::map<std::string, int> not_ok;
  std::optional<std::string> fault;
  for (const Sample& s : recorder.samples) {
    if (s.status == 200) continue;
    const std::string what = std::string(s.kind) + " " + std::to_string(s.status);
    ++not_ok[what];
    if (!fault && (s.status >= 500 || s.status == 0)) fault = "server errors: " + what;
  }
  for (const auto& [what, count] : not_ok) std::printf("\nnot 200: %s, %d times", what.c_str(), count);
  std::printf("\n");
  return fault;
}

// Throws when fewer bookings stand in the books (those the count_sql counts) than the server
// acknowledged (answers 200 of the booking kinds).
inline void check_acknowledged(const Recorder& recorder, const std::vector<std::string>& booking_kinds,
                               const storage::SqliteStorage& storage, std::string_view count_sql) {
  std::int64_t acknowledged = 0;
  for (const Sample& s : recorder.samples) {
    acknowledged += s.status == 200 &&
                    std::find(booking_kinds.begin(), booking_kinds.end(), s.kind) != booking_kinds.end();
  }
  const std::int64_t stored = storage::query_int(*storage.acquire(), count_sql);
  std::printf("bookings acknowledged: %lld, in the books: %lld\n", static_cast<long long>(acknowledged),
              static_cast<long long>(stored));
  if (stored < acknowledged) throw std::runtime_error("acknowledged bookings are missing from the books");
}

// A figure with the digits after the point given.
inline std::string fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// What a load benchmark aims at: printed as met or missed, never failing the run.
struct Aim {
  std::string what, measured;
  bool met;
};

inline void print_aims(const std::vector<Aim>& aims) {
  std::printf("\n| aim | measured | met |\n|---|---|---|\n");
  for (const Aim& aim : aims) std::printf("| %s | %s | %s |\n", aim.what.c_str(), aim.measured.c_str(), aim.met ? "yes" : "no");
}

inline std::uintmax_t size_or_zero(const std::filesystem::path& file) {
  std::error_code ignored;
  const auto size = std::filesystem::file_size(file, ignored);
  return ignored ? 0 : size;
}

// ---- the log a booking writes ------------------------------------------------------------

struct LogPages {
  double pages;  // median frames of the log
  double kib;    // what they take in the log file
};

// The pages of log that single bookings write on the quiet server, median of runs: the log is
// emptied before each (a truncating checkpoint, once no reader holds it) and its frames counted
// after it. book() sends one booking and throws when it is not booked.
template <class Book>
LogPages log_pages_per_booking(const storage::SqliteStorage& storage, int runs, Book&& book) {
  const std::filesystem::path log = storage.path() + "-wal";
  const auto page_size = static_cast<double>(storage::query_int(*storage.acquire(), "PRAGMA page_size"));
  std::vector<double> pages;
  for (int i = 0; i < runs; ++i) {
    for (int attempt = 0;; ++attempt) {
      std::int64_t busy = 1;
      storage::query(*storage.acquire(), "PRAGMA wal_checkpoint(TRUNCATE)",
                     [&](const storage::Row& row) { busy = row.integer_at(0); });
      if (busy == 0 && size_or_zero(log) == 0) break;
      if (attempt == 50) throw std::runtime_error("the log could not be emptied on the quiet server");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    book(i);
    const double bytes = static_cast<double>(size_or_zero(log));
    pages.push_back(bytes > 32 ? (bytes - 32) / (page_size + 24) : 0);  // the log's head, then page and frame head
  }
  const double median = median_of(pages);
  return {median, median * (page_size + 24) / 1024};
}

// POST /journals/book of a body on the quiet server; throws unless it was booked.
inline void book_or_throw(httplib::Client& http, const std::string& company, const std::string& body) {
  auto result = http.Post("/api/v1/journals/book?force=true&company_id=" + company, kSessionHeaders, body,
                          "application/json");
  if (!result || result->status != 200 || result->body.find("\"status\":\"created\"") == std::string::npos) {
    throw std::runtime_error("a booking on the quiet server was not booked");
  }
}

// The log pages of a 3-line invoice and of a 2-line memorial booking in company "default", on
// the quiet server; tag keeps their references apart from other runs'.
struct BookingLog {
  LogPages invoice, memo;
};

inline BookingLog booking_log(const BenchServer& server, const std::string& tag) {
  constexpr int kRuns = 11;
  httplib::Client http("127.0.0.1", server.port());
  http.set_read_timeout(600, 0);
  const core::Date today = core::today_local();
  BookingLog log;
  log.invoice = log_pages_per_booking(server.storage(), kRuns, [&](int i) {
    book_or_throw(http, "default",
                  invoice_body("default", today, "r" + std::to_string(i), "L-" + tag + "-" + std::to_string(i),
                               1'000 + i * 4'567 % 49'000));
  });
  log.memo = log_pages_per_booking(server.storage(), kRuns, [&](int i) {
    book_or_throw(http, "default",
                  two_line_booking("Memo " + tag + "-" + std::to_string(i), today, "4000", "1100",
                                   cents_text(1'000 + i * 3'217 % 49'000)));
  });
  return log;
}

inline void print_booking_log(const BookingLog& start, const BookingLog& end) {
  std::printf("\n| log a booking writes (median of 11, quiet server) | at the start: pages / KiB | at the end |\n"
              "|---|---|---|\n");
  std::printf("| invoice, 3 lines | %.0f / %.0f | %.0f / %.0f |\n", start.invoice.pages, start.invoice.kib,
              end.invoice.pages, end.invoice.kib);
  std::printf("| memorial booking, 2 lines | %.0f / %.0f | %.0f / %.0f |\n", start.memo.pages, start.memo.kib,
              end.memo.pages, end.memo.kib);
}

}  // namespace brevanto::bench
