// The routes that read a whole year, or five years, of a company's books, on books of 50,000
// and of 500,000 bookings (100,000 and 1,000,000 lines) spread as real books are: one year,
// bookings on every day of it, each booking's day and accounts drawn at random (a fixed seed)
// from 1,000 accounts. Each route is served by a freshly started server over HTTP on loopback
// and set against one hand-written SQL statement over the same file (its limit): the time
// (median of 3 requests), the server's resident memory before the first request, its peak over
// the three, and its resident memory after them, and for the export archives the CPU time of
// the threads that deflate them beside the route's time; then the growth from the smaller books
// to the larger. On the largest books also the scenario copy, next to the same INSERT ... SELECT by
// hand in one transaction, while 4 clients keep booking: how long the copy takes and the
// longest a booking waited meanwhile (median of 3 copies, each on a fresh copy of the books).
//
//   books_bench                        50,000 and 500,000 bookings
//   books_bench 20000                  one size
//   books_bench --cache 500000         also the page-cache and memory-map settings side by side
//   books_bench --only copy 500000     only the routes (and the copy) whose name holds "copy"
//
// The machine the figures come from may be busy: only the ratios mean much. A benchmark, not a
// test: it asserts only that every route answered 200 and returned something.

#include <httplib.h>
#include <malloc.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "anomalies/scan.h"
#include "api/api_router.h"
#include "audit_files/gather.h"
#include "bench_server.h"
#include "budgets/variance.h"
#include "companies/scenario_tables.h"
#include "core/clock.h"
#include "core/date.h"
#include "custom_reports/engine.h"
#include "custom_reports/wire.h"
#include "ledger_seed.h"
#include "raw_inserts.h"
#include "reports/monthly_trend.h"
#include "scenarios/copy.h"
#include "storage/books_figures.h"

namespace {

using namespace brevanto;

// ---------------------------------------------------------------- memory of this process

struct Memory {
  double rss_mib = 0;
  double peak_mib = 0;
};

Memory memory() {
  std::ifstream status("/proc/self/status");
  Memory m;
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) m.rss_mib = std::stod(line.substr(6)) / 1024.0;
    if (line.rfind("VmHWM:", 0) == 0) m.peak_mib = std::stod(line.substr(6)) / 1024.0;
  }
  return m;
}

// The peak from here on (Linux 4.0 and later).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct NullSink final : core::ByteSink {
  std::size_t bytes = 0;
  void write(std::string_view data) override { bytes += data.size(); }
};

// ---------------------------------------------------------------- the books

int this_year() { return static_cast<int>(core::today_local().year()); }

std::string year_text() { return std::to_string(this_year()); }

std::string account_of(int kind, int n) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", n);
  return std::string(1, static_cast<char>('0' + kind)) + digits;
}


int draw(std::mt19937& random, int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

// Booking t: a day of this year and accounts drawn at random, a sale to a relation with an
// invoice number, a purchase likewise, or a memorial booking, every tenth on a VAT account,
// every hundredth held back; every five-thousandth an opening entry of 1 January.
void write_booking(storage::Connection& conn, int t, std::mt19937& random) {
  struct Line {
    std::string account;
    std::optional<std::string> relation;
    std::optional<std::string> invoice;
  };
  const int year = this_year();
  const core::Date first = core::Date::from_ymd(year, 1, 1);
  const bool opening = t % 5000 == 0;
  const core::Date day = opening ? first : first.add_days(draw(random, core::is_leap_year(year) ? 366 : 365));
  const std::string date = day.to_string();
  const int period = opening ? 0 : static_cast<int>(day.month());
  const std::string relation = "R" + std::to_string(draw(random, 1000));
  const std::string amount = bench::seed_amount(t);
  std::string journal;
  Line debit, credit;
  switch (opening ? -1 : t % 3) {
    case 0:  // a sale
      journal = "VERK";
      debit = {account_of(0, draw(random, 300)), relation, "F" + std::to_string(t)};
      credit = {t % 10 == 0 ? "1600" : account_of(8, draw(random, 350)), relation, std::nullopt};
      break;
    case 1:  // a purchase
      journal = "INK";
      debit = {t % 10 == 1 ? "1610" : account_of(4, draw(random, 350)), relation, "I" + std::to_string(t)};
      credit = {account_of(0, draw(random, 300)), relation, std::nullopt};
      break;
    case 2:  // a memorial booking
      journal = "MEMO";
      debit = {account_of(4, draw(random, 350)), std::nullopt, std::nullopt};
      credit = {account_of(0, draw(random, 300)), std::nullopt, std::nullopt};
      break;
    default:  // an opening entry
      journal = "BEGIN";
      debit = {account_of(0, draw(random, 300)), std::nullopt, std::nullopt};
      credit = {account_of(0, draw(random, 300)), std::nullopt, std::nullopt};
      break;
  }
  const int posted = t % 100 == 0 ? 0 : 1;
  storage::execute(conn,
                   "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                   "date, is_posted) VALUES ('default', ?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                   t, journal, "Boeking " + std::to_string(t), period, year, date, posted);
  int line_nr = 0;
  for (const Line* line : {&debit, &credit}) {
    ++line_nr;
    storage::execute(conn,
                     "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                     "effective_date, description, amount, debit_credit, relation_id, invoice_ref, "
                     "tx_fiscal_year, tx_period_number, tx_is_posted, tx_date) "
                     "VALUES ('default', ?1, ?2, ?3, ?4, 'Regel', ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?4)",
                     t, line_nr, line->account, date, amount, line_nr == 1 ? "Debit" : "Credit", line->relation,
                     line->invoice, year, period, posted);
  }
}

// 300 balance accounts (0nnnn), two VAT accounts, 350 expense (4nnnn) and 350 revenue (8nnnn)
// accounts, the result and equity accounts of the year close, 1,000 relations, a sales,
// purchase, memorial and opening journal, the periods of the year, a budget per
// profit-and-loss account and month, the year's first two quarters filed; then the bookings.
void seed(const storage::SqliteStorage& storage, int bookings) {
  const int year = this_year();
  storage::DbTransaction db = storage.begin();
  storage::Connection& conn = db.conn();
  auto account = [&](const std::string& id, const char* type) {
    storage::execute(conn,
                     "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                     "VALUES ('default', ?1, ?2, ?3)",
                     id, "Rekening " + id, type);
  };
  for (int n = 0; n < 300; ++n) account(account_of(0, n), "Balance");
  account("1600", "Balance");
  account("1610", "Balance");
  for (int n = 0; n < 350; ++n) account(account_of(4, n), "ProfitLoss");
  for (int n = 0; n < 350; ++n) account(account_of(8, n), "ProfitLoss");
  account("99997", "Balance");
  account("99998", "ProfitLoss");
  storage::execute(conn,
                   "INSERT INTO vat_codes (company_id, id, description, rate, to_pay_account_id, to_claim_account_id) "
                   "VALUES ('default', 'H', 'Hoog', '21', '1600', '1610')");
  for (int r = 0; r < 1000; ++r) {
    storage::execute(conn, "INSERT INTO relations (company_id, id, name) VALUES ('default', ?1, ?2)",
                     "R" + std::to_string(r), "Relatie " + std::to_string(r));
  }
  for (const auto& [id, type] : std::vector<std::pair<const char*, const char*>>{
           {"VERK", "Sales"}, {"INK", "Purchase"}, {"MEMO", "Memorial"}, {"BEGIN", "Opening"}}) {
    storage::execute(conn,
                     "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('default', ?1, ?1, ?2)",
                     id, type);
  }
  for (unsigned p = 1; p <= 12; ++p) {
    storage::execute(conn,
                     "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, "
                     "end_date) VALUES ('default', ?1, ?2, ?3, ?4, ?5)",
                     year, p, "Periode " + std::to_string(p), bench::seed_date(year, static_cast<int>(p), 1),
                     bench::seed_date(year, static_cast<int>(p), static_cast<int>(core::days_in_month(year, p))));
  }
  for (int kind : {4, 8}) {
    for (int n = 0; n < 350; ++n) {
      for (int m = 1; m <= 12; ++m) {
        storage::execute(conn,
                         "INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) "
                         "VALUES ('default', ?1, ?2, ?3, ?4)",
                         year, account_of(kind, n), m, std::to_string(100 + n % 50) + ".00");
      }
    }
  }
  for (int q : {1, 2}) {
    storage::execute(conn,
                     "INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) "
                     "VALUES ('default', ?1, 'quarter', ?2)",
                     year, q);
  }
  std::mt19937 random(20'250'101);  // the same books on every run
  for (int t = 1; t <= bookings; ++t) write_booking(conn, t, random);
  storage::execute(conn,
                   "INSERT INTO sequences (company_id, name, value) VALUES ('default', 'transaction_id', ?1) "
                   "ON CONFLICT DO UPDATE SET value = excluded.value",
                   bookings);
  db.commit();
}

// One more booking after the last, numbered as the server numbers its own.
void add_booking(const storage::SqliteStorage& storage) {
  storage::DbTransaction db = storage.begin();
  const auto t = storage::query_int(db.conn(),
                                    "INSERT INTO sequences (company_id, name, value) VALUES ('default', "
                                    "'transaction_id', 1) ON CONFLICT DO UPDATE SET value = value + 1 RETURNING value");
  std::mt19937 random(static_cast<std::mt19937::result_type>(t));
  write_booking(db.conn(), static_cast<int>(t), random);
  db.commit();
}

// Takes the year close back: its two entries, the next year's periods, and this year's open.
void undo_close(const storage::SqliteStorage& storage) {
  const std::string y = year_text();
  const std::string next = std::to_string(this_year() + 1);
  storage.acquire()->exec(
      "UPDATE fiscal_periods SET status = 'Open' WHERE company_id = 'default' AND fiscal_year = " + y +
      "; DELETE FROM transactions WHERE company_id = 'default' AND journal_id IN ('MEMO', 'BEGIN') AND "
      "(description LIKE 'Year-end closing%' OR description LIKE 'Opening balance%'); "
      "DELETE FROM fiscal_periods WHERE company_id = 'default' AND fiscal_year = " + next + ";");
}

// ---------------------------------------------------------------- the limits

// Runs the statement and reads every column of every row; the number of rows.
std::int64_t read_all(const storage::SqliteStorage& storage, const std::string& sql) {
  std::int64_t rows = 0;
  std::size_t bytes = 0;
  storage::query(*storage.acquire(), sql, [&](const storage::Row& row) {
    for (int i = 0; i < row.column_count(); ++i) bytes += row.view_at(i).size();
    ++rows;
  });
  if (rows == 0 || bytes == 0) throw std::runtime_error("a limit statement found nothing: " + sql);
  return rows;
}

const std::string kXafLimit =
    "SELECT t.id, t.journal_id, t.description, t.period_number, t.date, tl.line_nr, tl.account_id, tl.doc_ref, "
    "tl.effective_date, tl.description, tl.amount, tl.debit_credit, tl.relation_id, tl.invoice_ref, tl.base_amount "
    "FROM transactions t JOIN transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
    "WHERE t.company_id = 'default' AND t.fiscal_year = ";

std::string xaf_limit() { return kXafLimit + year_text() + " AND t.is_posted = 1"; }

// The JSON of every booking and line, as the dumps make it.
std::string full_limit() {
  return "SELECT json_object('company_id', company_id, 'id', id, 'journal_id', journal_id, 'description', "
         "description, 'period_number', period_number, 'fiscal_year', fiscal_year, 'date', date) FROM transactions "
         "WHERE company_id = 'default' UNION ALL SELECT json_object('company_id', company_id, 'transaction_id', "
         "transaction_id, 'line_nr', line_nr, 'account_id', account_id, 'doc_ref', doc_ref, 'effective_date', "
         "effective_date, 'description', description, 'amount', amount, 'debit_credit', debit_credit, "
         "'relation_id', relation_id, 'invoice_ref', invoice_ref, 'base_amount', base_amount) FROM "
         "transaction_lines WHERE company_id = 'default'";
}

std::string scan_limit() {
  return "SELECT tl.transaction_id, tl.account_id, tl.relation_id, tl.invoice_ref, "
         "COALESCE(tl.base_amount, tl.amount), t.date, t.fiscal_year, t.period_number, la.account_type "
         "FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
         "LEFT JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id "
         "WHERE tl.company_id = 'default' AND t.fiscal_year >= " +
         std::to_string(this_year() - 4) + " AND t.reverses_id IS NULL";
}

// Read from the lines' own copy of their booking's date and posted flag, as fast as the
// database can group them.
std::string report_limit() {
  return "SELECT account_id, SUBSTR(tx_date, 1, 7), SUM(CAST(ROUND((CASE WHEN debit_credit = 'Debit' THEN "
         "CAST(amount AS REAL) ELSE -CAST(amount AS REAL) END) * 100) AS INTEGER)) FROM transaction_lines "
         "WHERE company_id = 'default' AND tx_is_posted = 1 AND tx_date >= '" + year_text() + "-01-01' AND tx_date <= '" +
         year_text() + "-12-31' GROUP BY 1, 2";
}

std::string budget_limit() {
  return "SELECT account_id, tx_period_number, debit_credit, SUM(CAST(COALESCE(base_amount, amount) AS REAL)) "
         "FROM transaction_lines WHERE company_id = 'default' AND tx_fiscal_year = " + year_text() +
         " AND tx_is_posted = 1 AND tx_period_number BETWEEN 1 AND 12 GROUP BY 1, 2, 3";
}

std::string trend_limit() {
  return "SELECT SUBSTR(tl.account_id, 1, 1), tl.tx_period_number, SUM(CASE WHEN tl.debit_credit = 'Credit' "
         "THEN CAST(COALESCE(tl.base_amount, tl.amount) AS REAL) ELSE -CAST(COALESCE(tl.base_amount, tl.amount) "
         "AS REAL) END) FROM transaction_lines tl JOIN ledger_accounts a ON a.company_id = tl.company_id AND "
         "a.id = tl.account_id WHERE tl.company_id = 'default' AND tl.tx_fiscal_year = " + year_text() +
         " AND tl.tx_is_posted = 1 AND tl.tx_period_number BETWEEN 1 AND 12 AND a.account_type = 'ProfitLoss' "
         "AND (tl.account_id LIKE '8%' OR tl.account_id LIKE '4%') GROUP BY 1, 2";
}

// The balance of every profit-and-loss and balance-sheet account of the year: what the year
// close sums.
std::string close_limit() {
  return "SELECT la.account_type, tl.account_id, SUM(CASE WHEN tl.debit_credit = 'Debit' THEN 1 ELSE -1 END * "
         "COALESCE(tl.base_amount, tl.amount)) FROM transaction_lines tl JOIN ledger_accounts la ON "
         "tl.company_id = la.company_id AND tl.account_id = la.id WHERE tl.company_id = 'default' AND "
         "tl.tx_fiscal_year = " + year_text() + " AND tl.tx_is_posted = 1 AND la.account_type IN ('ProfitLoss', "
         "'Balance') GROUP BY tl.account_id";
}

// ---------------------------------------------------------------- a server over the books

struct Route {
  const char* name;
  const char* method;  // "GET" or "POST"
  std::string target;
  std::string body;
  std::function<std::string()> limit;  // empty: no limit statement
  double target_ratio;                 // the ratio to the limit aimed at (0: none)
  // Run before each request: a change to the books, or taking back what the last request did.
  std::function<void(const storage::SqliteStorage&)> before = {};
};

std::vector<Route> routes() {
  const std::string y = year_text();
  const std::string report =
      R"({"config":{"rows":{"type":"account"},"columns":{"type":"period","granularity":"month"},)"
      R"("filter":{"date_range":{"from":")" + y + R"(-01-01","to":")" + y + R"(-12-31"}}}})";
  return {
      {"XAF export of a year", "GET", "/api/v1/xaf/export?year=" + y, "", xaf_limit, 2.0},
      {"full data export", "GET", "/api/v1/exports/full", "", full_limit, 2.0},
      {"accountant bundle", "GET", "/api/v1/exports/accountant?year=" + y, "", xaf_limit, 1.5},
      {"anomaly scan", "GET", "/api/v1/anomalies", "", scan_limit, 1.5},
      {"action items, a booking added", "GET", "/api/v1/action-items", "", scan_limit, 1.5, add_booking},
      {"action items, books unchanged", "GET", "/api/v1/action-items", "", {}, 0},
      {"custom report, accounts x 12 months", "POST", "/api/v1/custom-reports/preview", report, report_limit, 1.5},
      {"budget variance", "GET", "/api/v1/budgets/variance?year=" + y, "", budget_limit, 1.5},
      {"monthly trend", "GET", "/api/v1/reports/monthly-trend?fiscal_year=" + y, "", trend_limit, 1.5},
      {"year close", "POST", "/api/v1/yearend/" + y + "/close", "", close_limit, 1.5, undo_close},
  };
}

struct Figures {
  double ms = 0;
  double limit_ms = 0;
  std::size_t bytes = 0;
  Memory before, after;
  double peak_mib = 0;
  double deflate_ms = 0;  // CPU time of the archive's deflate threads, per request
};

// One request, its body read and counted, never kept.
std::size_t request(httplib::Client& client, const Route& route) {
  const httplib::Headers headers{{"X-Session-Id", bench::kSession}};
  std::size_t bytes = 0;
  const auto receive = [&](const char*, std::size_t n) {
    bytes += n;
    return true;
  };
  httplib::Result reply = std::string(route.method) == "POST"
                              ? client.Post(route.target.c_str(), headers, route.body, "application/json")
                              : client.Get(route.target.c_str(), headers, receive);
  if (reply && std::string(route.method) == "POST") bytes = reply->body.size();
  if (!reply || reply->status != 200 || bytes == 0) {
    throw std::runtime_error(std::string(route.name) + " failed" + (reply ? ": " + std::to_string(reply->status) : ""));
  }
  return bytes;
}

Figures measure(const std::filesystem::path& folder, const Route& route, const storage::PoolOptions& options) {
  Figures f;
  bench::BenchServer server(folder, api::api_route_groups(), options);
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(1200, 0);
  malloc_trim(0);
  reset_peak();
  f.before = memory();
  std::vector<double> times;
  const double deflate_before = bench::thread_cpu_ms("zip-deflate");
  for (int i = 0; i < 3; ++i) {
    if (route.before) route.before(server.storage());
    times.push_back(bench::millis([&] { f.bytes = request(client, route); }));
  }
  f.deflate_ms = (bench::thread_cpu_ms("zip-deflate") - deflate_before) / 3;
  std::sort(times.begin(), times.end());
  f.ms = times[1];
  // The memory after: once the recounts that the requests started in the background are done.
  storage::wait_for_recounts(server.storage());
  f.after = memory();
  f.peak_mib = f.after.peak_mib;
  if (route.limit) f.limit_ms = bench::median_ms(3, [&] { read_all(server.storage(), route.limit()); });
  return f;
}

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

std::vector<Figures> run_routes(const bench::BenchFolder& folder, const std::vector<Route>& list,
                                const storage::PoolOptions& options, bool print) {
  std::vector<Figures> all;
  if (print) {
    std::printf("| route | ms | limit ms | ratio (aim) | deflate CPU ms (share) | reply MiB | RSS before | peak | "
                "RSS after |\n|---|---|---|---|---|---|---|---|---|\n");
  }
  for (const Route& route : list) {
    const Figures f = measure(folder.path(), route, options);
    all.push_back(f);
    if (!print) continue;
    std::string ratio = "-";
    if (f.limit_ms > 0) {
      char text[64];
      std::snprintf(text, sizeof text, "%.2f", f.ms / f.limit_ms);
      ratio = text;
      if (route.target_ratio > 0) {
        std::snprintf(text, sizeof text, " (%.1f)", route.target_ratio);
        ratio += text;
      }
    }
    // The deflate threads' CPU time beside the route's wall time: above 1.00 they ran side by side.
    std::string deflate = "-";
    if (f.deflate_ms > 0) {
      char text[64];
      std::snprintf(text, sizeof text, "%.0f (%.2f)", f.deflate_ms, f.deflate_ms / f.ms);
      deflate = text;
    }
    std::printf("| %s | %.0f | %s | %s | %s | %.1f | %.0f MiB | %.0f MiB | %.0f MiB |\n", route.name, f.ms,
                f.limit_ms > 0 ? std::to_string(static_cast<long>(f.limit_ms)).c_str() : "-", ratio.c_str(),
                deflate.c_str(), mib(f.bytes), f.before.rss_mib, f.peak_mib, f.after.rss_mib);
    std::fflush(stdout);
  }
  return all;
}

// The scans themselves, in this process, on one connection whose page cache and memory map are
// set as given: their time (median of 3) and the resident memory the connection then holds.
void cache_study(const bench::BenchFolder& folder, int bookings) {
  struct Setting {
    const char* name;
    std::int64_t cache_kib;
    std::int64_t mmap_bytes;
  };
  const Setting settings[] = {{"16 MiB cache, no memory map (today)", 16384, 0},
                              {"64 MiB cache, no memory map", 65536, 0},
                              {"256 MiB cache, no memory map", 262144, 0},
                              {"16 MiB cache, 1 GiB memory map", 16384, 1LL << 30},
                              {"2 MiB cache, 1 GiB memory map", 2048, 1LL << 30}};
  const int year = this_year();
  const auto config = json::read_body<custom_reports::ReportConfig>(
      R"({"rows":{"type":"account"},"columns":{"type":"period","granularity":"month"},)"
      R"("filter":{"date_range":{"from":")" + year_text() + R"(-01-01","to":")" + year_text() + R"(-12-31"}}})");
  struct Scan {
    const char* name;
    std::function<void(const storage::SqliteStorage&)> run;
  };
  const Scan scans[] = {
      {"XAF file", [&](const storage::SqliteStorage& s) {
         NullSink sink;
         audit_files::stream_xaf_export(s, "default", year, sink);
       }},
      {"anomaly scan", [](const storage::SqliteStorage& s) { anomalies::scan_anomalies(s, "default"); }},
      {"custom report", [&](const storage::SqliteStorage& s) { custom_reports::build_report_sql(s, "default", config); }},
      {"budget variance", [&](const storage::SqliteStorage& s) { budgets::budget_variance(s, "default", year, {}); }},
      {"monthly trend", [&](const storage::SqliteStorage& s) { reports::monthly_trend(s, "default", year, "both"); }},
  };
  std::printf("\npage cache and memory map, %d bookings: the scans on one connection, median ms, and the "
              "resident memory before and after them\n\n| setting |", bookings);
  for (const Scan& scan : scans) std::printf(" %s |", scan.name);
  std::printf(" RSS before | RSS after |\n|---|");
  for (std::size_t i = 0; i < std::size(scans) + 2; ++i) std::printf("---|");
  std::printf("\n");
  for (const Setting& setting : settings) {
    malloc_trim(0);
    const Memory before = memory();
    const storage::SqliteStorage storage = storage::SqliteStorage::connect(folder.url());
    storage::PooledConnection conn = storage.acquire();
    conn->exec("PRAGMA cache_size=" + std::to_string(-setting.cache_kib));
    conn->exec("PRAGMA mmap_size=" + std::to_string(setting.mmap_bytes));
    const storage::ConnectionScope scope(storage, *conn);
    std::printf("| %s |", setting.name);
    for (const Scan& scan : scans) std::printf(" %.0f |", bench::median_ms(3, [&] { scan.run(storage); }));
    malloc_trim(0);
    std::printf(" %.0f MiB | %.0f MiB |\n", before.rss_mib, memory().rss_mib);
    std::fflush(stdout);
  }
}

// ---------------------------------------------------------------- the scenario copy

constexpr int kCopyWriters = 4;

using bench::check_sqlite;

// Milliseconds of the scenario copy by hand: the company row and one INSERT ... SELECT per table
// of the scenario, in one transaction, on a connection like the server's.
double copy_by_hand(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  check_sqlite(sqlite3_open(file.c_str(), &db), db);
  check_sqlite(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA cache_size=-16384", nullptr,
                            nullptr, nullptr),
               db);
  const double ms = bench::millis([&] {
    check_sqlite(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    check_sqlite(sqlite3_exec(db,
                              "INSERT INTO companies (id, name, parent_company_id, is_scenario) "
                              "VALUES ('hand', 'Hand', 'default', 1)",
                              nullptr, nullptr, nullptr),
                 db);
    for (const std::string_view name : companies::SCENARIO_TABLES) {
      const std::string table(name);
      std::vector<std::string> columns;
      sqlite3_stmt* info = nullptr;
      check_sqlite(sqlite3_prepare_v2(db, ("PRAGMA table_info(" + scenarios::quoted(table) + ")").c_str(), -1, &info, nullptr),
                   db);
      while (sqlite3_step(info) == SQLITE_ROW) {
        columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(info, 1)));
      }
      sqlite3_finalize(info);
      std::string insert_list, select_list;
      for (const std::string& column : columns) {
        const std::string separator = insert_list.empty() ? "" : ", ";
        insert_list += separator + scenarios::quoted(column);
        select_list += separator + (column == "company_id" ? "'hand'" : scenarios::quoted(column));
      }
      const std::string sql = "INSERT INTO " + scenarios::quoted(table) + " (" + insert_list + ") SELECT " + select_list +
                              " FROM " + scenarios::quoted(table) + " WHERE company_id = 'default'";
      check_sqlite(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
    }
    check_sqlite(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  });
  sqlite3_close(db);
  return ms;
}

const httplib::Headers kHeaders{{"X-Session-Id", bench::kSession}};

// Booking n of the clients that book during the copy: a day of this year, an amount no other
// booking has (the seeded ones stay below 1000 and end in 10 to 99 cents), so that every
// booking takes the whole road.
std::string writer_booking(std::int64_t n) {
  return bench::two_line_booking("Tijdens de kopie " + std::to_string(n),
                                 core::Date::from_ymd(this_year(), 1, 1).add_days(n % 365),
                                 account_of(4, static_cast<int>(n % 350)), account_of(0, static_cast<int>(n % 300)),
                                 std::to_string(1000 + n) + ".05");
}

struct CopyRun {
  double ms = 0;
  double longest_ms = 0;  // of the bookings that started during the copy
  std::size_t bookings = 0;
};

// The scenario copy over HTTP while kCopyWriters clients keep booking.
CopyRun copy_while_booking(int port) {
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> next{1};
  std::mutex mu;
  std::vector<std::pair<Clock::time_point, double>> bookings;  // start, milliseconds
  std::string failure;
  std::vector<std::thread> writers;
  for (int c = 0; c < kCopyWriters; ++c) {
    writers.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_read_timeout(300, 0);
      std::vector<std::pair<Clock::time_point, double>> own;
      try {
        while (!stop) {
          const std::string body = writer_booking(next++);
          const auto start = Clock::now();
          const auto reply = client.Post("/api/v1/journals/book", kHeaders, body, "application/json");
          own.emplace_back(start, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
          if (!reply || reply->status != 200) {
            throw std::runtime_error("a booking during the copy failed: " +
                                     (reply ? std::to_string(reply->status) + " " + reply->body.substr(0, 300)
                                            : httplib::to_string(reply.error())));
          }
        }
      } catch (const std::exception& e) {
        std::lock_guard lock(mu);
        failure = e.what();
      }
      std::lock_guard lock(mu);
      bookings.insert(bookings.end(), own.begin(), own.end());
    });
  }
  while (next <= kCopyWriters) std::this_thread::yield();  // every writer under way
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(3600, 0);
  const auto start = Clock::now();
  const auto reply = client.Post("/api/v1/scenarios", kHeaders, R"({"company_id":"default","label":"Kopie"})",
                                 "application/json");
  const auto end = Clock::now();
  stop = true;
  for (auto& w : writers) w.join();
  if (!reply || reply->status != 200) {
    throw std::runtime_error("the scenario copy failed: " + (reply ? std::to_string(reply->status) + " " +
                                                                         reply->body.substr(0, 300)
                                                                   : httplib::to_string(reply.error())));
  }
  if (!failure.empty()) throw std::runtime_error(failure);
  CopyRun run;
  run.ms = std::chrono::duration<double, std::milli>(end - start).count();
  for (const auto& [begun, ms] : bookings) {
    if (begun < start || begun > end) continue;
    run.longest_ms = std::max(run.longest_ms, ms);
    ++run.bookings;
  }
  if (run.bookings == 0) throw std::runtime_error("no booking ran during the copy");
  return run;
}

// Each copy, ours and by hand, on a fresh copy of the books.
void copy_rows(const bench::BenchFolder& folder) {
  std::vector<double> ours, by_hand, longest;
  std::size_t bookings = 0;
  for (int r = 0; r < 3; ++r) {
    {
      const bench::BenchFolder scratch(bench::BenchFolder::CopyOf{folder});
      by_hand.push_back(copy_by_hand(scratch.path() / "bench.db"));
    }
    const bench::BenchFolder scratch(bench::BenchFolder::CopyOf{folder});
    const bench::BenchServer server(scratch.path(), api::api_route_groups(), {});
    const CopyRun run = copy_while_booking(server.port());
    ours.push_back(run.ms);
    longest.push_back(run.longest_ms);
    bookings += run.bookings;
  }
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[1];
  };
  std::printf("| scenario copy, %d clients booking meanwhile | ms | INSERT ... SELECT by hand ms | ratio (aim) | "
              "longest booking wait ms (aim) | bookings during a copy |\n|---|---|---|---|---|---|\n",
              kCopyWriters);
  std::printf("| scenario copy | %.0f | %.0f | %.2f (1.5) | %.0f (1000) | %zu |\n", median(ours), median(by_hand),
              median(ours) / median(by_hand), median(longest), bookings / 3);
  std::printf("\n");
  std::fflush(stdout);
}

// The routes whose name holds the text (every route for an empty text).
std::vector<Route> selected_routes(const std::string& only) {
  std::vector<Route> out;
  for (Route& route : routes()) {
    if (std::string(route.name).find(only) != std::string::npos) out.push_back(std::move(route));
  }
  return out;
}

struct Options {
  std::vector<int> sizes;
  bool cache_study = false;
  std::string only;
};

int run(const Options& options) {
  std::printf("books_bench: the machine may be busy; each time is the median of 3 requests.\n");
  const std::vector<Route> list = selected_routes(options.only);
  const bool copy = std::string("scenario copy").find(options.only) != std::string::npos;
  std::vector<std::vector<Figures>> by_size;
  for (std::size_t i = 0; i < options.sizes.size(); ++i) {
    const int bookings = options.sizes[i];
    const bool largest = i + 1 == options.sizes.size();
    const bench::BenchFolder folder([&](const storage::SqliteStorage& s) { seed(s, bookings); });
    std::printf("\n%d bookings (%d lines), seeded in %.0f s\n\n", bookings, 2 * bookings, folder.seed_ms() / 1000.0);
    if (copy && largest) copy_rows(folder);  // first, while the books are as seeded
    by_size.push_back(run_routes(folder, list, {}, true));
    if (options.cache_study && largest) cache_study(folder, bookings);
  }
  if (by_size.size() >= 2) {
    std::printf("\ngrowth from %d to %d bookings (%.0fx the books)\n\n| route | time | limit |\n|---|---|---|\n",
                options.sizes.front(), options.sizes.back(),
                static_cast<double>(options.sizes.back()) / options.sizes.front());
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Figures& small = by_size.front()[i];
      const Figures& large = by_size.back()[i];
      char limit[32] = "-";
      if (small.limit_ms > 0) std::snprintf(limit, sizeof limit, "%.1fx", large.limit_ms / small.limit_ms);
      std::printf("| %s | %.1fx | %s |\n", list[i].name, large.ms / small.ms, limit);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--cache") {
      options.cache_study = true;
    } else if (arg == "--only" && i + 1 < argc) {
      options.only = argv[++i];
    } else if (const int n = std::atoi(argv[i]); n > 0) {
      options.sizes.push_back(n);
    } else {
      std::fprintf(stderr, "books_bench: [--cache] [--only text] [bookings ...]\n");
      return 1;
    }
  }
  if (options.sizes.empty()) options.sizes = {50'000, 500'000};
  try {
    return run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "books_bench: %s\n", e.what());
    return 1;
  }
}
