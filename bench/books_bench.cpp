// The routes that read a whole year, or five years, of a company's books, on books of 50,000
// and of 500,000 posted bookings (100,000 and 1,000,000 lines), each served by a freshly
// started server over HTTP on loopback and set against one hand-written SQL statement over the
// same file (its limit): the time (median of 3 requests), the server's resident memory before
// the first request, its peak over the three, and its resident memory after them; then the
// growth from the smaller books to the larger.
//
//   books_bench                  50,000 and 500,000 bookings
//   books_bench 20000            one size
//   books_bench --cache 500000   also the page-cache and memory-map settings side by side
//
// The machine the figures come from may be busy: only the ratios mean much. A benchmark, not a
// test: it asserts only that every route answered 200 and returned something.

#include <httplib.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/routes/action_items/routes.h"
#include "api/routes/anomalies/routes.h"
#include "api/routes/budgets/routes.h"
#include "api/routes/custom_reports/routes.h"
#include "api/routes/exports/routes.h"
#include "api/routes/reports/routes.h"
#include "api/routes/xaf/routes.h"
#include "anomalies/scan.h"
#include "audit_files/gather.h"
#include "bench_server.h"
#include "budgets/variance.h"
#include "custom_reports/engine.h"
#include "custom_reports/wire.h"
#include "reports/monthly_trend.h"
#include "core/clock.h"
#include "ledger_seed.h"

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

std::string account_of(int kind, int n) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", n);
  return std::string(1, static_cast<char>('0' + kind)) + digits;
}

// 300 balance accounts (0nnnn), two VAT accounts, 350 expense (4nnnn) and 350 revenue (8nnnn)
// accounts, 1,000 relations, a sales, purchase, memorial and opening journal, the periods of
// both years, a budget per profit-and-loss account and month, the first two quarters of last
// year filed; then the bookings, spread over last year and this one: sales to a relation with
// an invoice number, purchases likewise, memorial bookings, every tenth on a VAT account, every
// hundredth held back, and a few opening entries.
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
  for (int y : {year - 1, year}) {
    for (int p = 1; p <= 12; ++p) {
      storage::execute(conn,
                       "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, "
                       "end_date) VALUES ('default', ?1, ?2, ?3, ?4, ?5)",
                       y, p, "Periode " + std::to_string(p), bench::seed_date(y, p, 1), bench::seed_date(y, p, 28));
    }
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
                     year - 1, q);
  }
  struct Line {
    std::string account;
    std::optional<std::string> relation;
    std::optional<std::string> invoice;
  };
  for (int t = 1; t <= bookings; ++t) {
    const int y = t % 2 == 0 ? year : year - 1;
    const bool opening = t % 5000 == 0;
    const int period = opening ? 0 : t % 12 + 1;
    const std::string date = bench::seed_date(y, std::max(period, 1), 1 + t % 28);
    const std::string relation = "R" + std::to_string(t % 1000);
    const std::string amount = bench::seed_amount(t);
    std::string journal;
    Line debit, credit;
    switch (opening ? -1 : t % 3) {
      case 0:  // a sale
        journal = "VERK";
        debit = {account_of(0, t % 300), relation, "F" + std::to_string(t)};
        credit = {t % 10 == 0 ? "1600" : account_of(8, t % 350), relation, std::nullopt};
        break;
      case 1:  // a purchase
        journal = "INK";
        debit = {t % 10 == 1 ? "1610" : account_of(4, t % 350), relation, "I" + std::to_string(t)};
        credit = {account_of(0, t % 300), relation, std::nullopt};
        break;
      case 2:  // a memorial booking
        journal = "MEMO";
        debit = {account_of(4, (t * 7) % 350), std::nullopt, std::nullopt};
        credit = {account_of(0, (t * 3) % 300), std::nullopt, std::nullopt};
        break;
      default:  // an opening entry
        journal = "BEGIN";
        debit = {account_of(0, t % 300), std::nullopt, std::nullopt};
        credit = {account_of(0, (t + 1) % 300), std::nullopt, std::nullopt};
        break;
    }
    const int posted = t % 100 == 0 ? 0 : 1;
    storage::execute(conn,
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date, is_posted) VALUES ('default', ?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                     t, journal, "Boeking " + std::to_string(t), period, y, date, posted);
    int line_nr = 0;
    for (const Line* line : {&debit, &credit}) {
      ++line_nr;
      storage::execute(conn,
                       "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                       "effective_date, description, amount, debit_credit, relation_id, invoice_ref, "
                       "tx_fiscal_year, tx_period_number, tx_is_posted) "
                       "VALUES ('default', ?1, ?2, ?3, ?4, 'Regel', ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                       t, line_nr, line->account, date, amount, line_nr == 1 ? "Debit" : "Credit", line->relation,
                       line->invoice, y, period, posted);
    }
  }
  storage::execute(conn,
                   "INSERT INTO sequences (company_id, name, value) VALUES ('default', 'transaction_id', ?1) "
                   "ON CONFLICT DO UPDATE SET value = excluded.value",
                   bookings);
  db.commit();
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

std::string year_text() { return std::to_string(this_year()); }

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

std::string report_limit() {
  return "SELECT tl.account_id, SUBSTR(t.date, 1, 7), SUM(CAST(ROUND((CASE WHEN tl.debit_credit = 'Debit' THEN "
         "CAST(tl.amount AS REAL) ELSE -CAST(tl.amount AS REAL) END) * 100) AS INTEGER)) FROM transaction_lines tl "
         "JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
         "WHERE tl.company_id = 'default' AND t.date >= '" + year_text() + "-01-01' AND t.date <= '" + year_text() +
         "-12-31' AND t.is_posted = 1 GROUP BY 1, 2";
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

// ---------------------------------------------------------------- a server over the books

struct Route {
  const char* name;
  const char* method;  // "GET" or "POST"
  std::string target;
  std::string body;
  std::function<std::string()> limit;  // empty: no limit statement
  double target_ratio;                 // the ratio to the limit aimed at (0: none)
  bool cold = false;                   // the books change before each request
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
      {"action items, books changed", "GET", "/api/v1/action-items", "", scan_limit, 0, true},
      {"action items, books unchanged", "GET", "/api/v1/action-items", "", {}, 0},
      {"custom report, accounts x 12 months", "POST", "/api/v1/custom-reports/preview", report, report_limit, 1.5},
      {"budget variance", "GET", "/api/v1/budgets/variance?year=" + y, "", budget_limit, 1.5},
      {"monthly trend", "GET", "/api/v1/reports/monthly-trend?fiscal_year=" + y, "", trend_limit, 1.5},
  };
}

std::vector<api::Mount> mounts() {
  return {{"/api/v1/xaf", api::xaf_router()},
          {"/api/v1/exports", api::exports_router()},
          {"/api/v1/anomalies", api::anomalies_routes()},
          {"/api/v1/action-items", api::action_items_routes()},
          {"/api/v1/custom-reports", api::custom_reports_routes()},
          {"/api/v1/budgets", api::budgets_routes()},
          {"/api/v1/reports", api::reports_routes()}};
}

struct Figures {
  double ms = 0;
  double limit_ms = 0;
  std::size_t bytes = 0;
  Memory before, after;
  double peak_mib = 0;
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
  bench::BenchServer server(folder, mounts(), options);
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(1200, 0);
  malloc_trim(0);
  reset_peak();
  f.before = memory();
  std::vector<double> times;
  for (int i = 0; i < 3; ++i) {
    if (route.cold) {
      // Any booking change makes the remembered anomaly count stale.
      storage::execute(*server.storage().acquire(),
                       "UPDATE transactions SET description = description WHERE company_id = 'default' AND id = 1");
    }
    times.push_back(bench::millis([&] { f.bytes = request(client, route); }));
  }
  std::sort(times.begin(), times.end());
  f.ms = times[1];
  f.after = memory();
  f.peak_mib = f.after.peak_mib;
  if (route.limit) f.limit_ms = bench::median_ms(3, [&] { read_all(server.storage(), route.limit()); });
  return f;
}

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

std::vector<Figures> run_routes(const bench::BenchFolder& folder, const storage::PoolOptions& options, bool print) {
  std::vector<Figures> all;
  if (print) {
    std::printf("| route | ms | limit ms | ratio (aim) | reply MiB | RSS before | peak | RSS after |\n"
                "|---|---|---|---|---|---|---|---|\n");
  }
  for (const Route& route : routes()) {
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
    std::printf("| %s | %.0f | %s | %s | %.1f | %.0f MiB | %.0f MiB | %.0f MiB |\n", route.name, f.ms,
                f.limit_ms > 0 ? std::to_string(static_cast<long>(f.limit_ms)).c_str() : "-", ratio.c_str(),
                mib(f.bytes), f.before.rss_mib, f.peak_mib, f.after.rss_mib);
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

int run(const std::vector<int>& sizes, bool with_cache_study) {
  std::printf("books_bench: the machine may be busy; each time is the median of 3 requests.\n");
  std::vector<std::vector<Figures>> by_size;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const int bookings = sizes[i];
    const bench::BenchFolder folder([&](const storage::SqliteStorage& s) { seed(s, bookings); });
    std::printf("\n%d bookings (%d lines), seeded in %.0f s\n\n", bookings, 2 * bookings, folder.seed_ms() / 1000.0);
    by_size.push_back(run_routes(folder, {}, true));
    if (with_cache_study && i + 1 == sizes.size()) cache_study(folder, bookings);
  }
  if (by_size.size() >= 2) {
    std::printf("\ngrowth from %d to %d bookings (%.0fx the books)\n\n| route | time | limit |\n|---|---|---|\n",
                sizes.front(), sizes.back(), static_cast<double>(sizes.back()) / sizes.front());
    const std::vector<Route> list = routes();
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
  std::vector<int> sizes;
  bool cache_study = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--cache") {
      cache_study = true;
    } else if (const int n = std::atoi(argv[i]); n > 0) {
      sizes.push_back(n);
    } else {
      std::fprintf(stderr, "books_bench: [--cache] [bookings ...]\n");
      return 1;
    }
  }
  if (sizes.empty()) sizes = {50'000, 500'000};
  try {
    return run(sizes, cache_study);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "books_bench: %s\n", e.what());
    return 1;
  }
}
