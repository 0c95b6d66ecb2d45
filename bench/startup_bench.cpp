// The database steps of a server start (migrations, the orphan scan, the seeds; with
// ADMIN_PASSWORD set) on a database that an earlier start brought up to date: on books of a
// million lines, on the same books as the release before the month totals left them (the first
// start after the update, which builds the totals and writes 0.4 % of the amounts again; under
// 5 s, or the benchmark fails),
// and in an office of 1,000 client companies as the company route makes them, on
// a built-in chart, with two users and 1,000 lines each (a million lines in all); a start costs
// what it must check, so the office should start in under 500 ms. Beside them, the per-request
// lookups of a user's groups in that office: whether the user is an administrator, whether a
// write is read-only, and the administrators' user list.
//
// Prints one Markdown table of medians over three runs. A benchmark, not a test: it asserts only
// that the seeded rows are there, that the first start after the update leaves every figure and
// takes under 5 s.

#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/authentication.h"
#include "access/store.h"
#include "app/startup.h"
#include "bench_server.h"
#include "companies/company_admin.h"
#include "storage/statistics.h"
#include "templates/coa/apply.h"
#include "templates/coa/catalogue.h"

namespace {

using namespace brevanto;

constexpr int kRuns = 3;
constexpr int kBookings = 500'000;  // two lines each
constexpr int kCompanies = 1'000;
constexpr int kLinesPerCompany = 1'000;
constexpr int kLookups = 2'000;
constexpr double kFirstStartAimMs = 5'000;

std::string company_id(int i) {
  char id[16];
  std::snprintf(id, sizeof id, "c%04d", i);
  return id;
}

void book_a_million_lines(const storage::SqliteStorage& storage) {
  storage::DbTransaction db = storage.begin();
  storage::execute(db.conn(),
                   "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1) "
                   "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                   "date) SELECT 'default', i + 1, 'MEMO', 'boeking', i % 12 + 1, 2024, "
                   "date('2024-01-01', '+' || (i % 366) || ' days') FROM n",
                   kBookings);
  storage::execute(db.conn(),
                   "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                   "description, amount, debit_credit, tx_fiscal_year, tx_period_number, tx_is_posted, tx_date) "
                   "SELECT 'default', t.id, l.nr, CASE l.nr WHEN 1 THEN '1000' ELSE '8000' END, t.date, 'regel', "
                   "'12.50', CASE l.nr WHEN 1 THEN 'Debit' ELSE 'Credit' END, 2024, t.period_number, 1, t.date "
                   "FROM transactions t, (SELECT 1 AS nr UNION ALL SELECT 2) l WHERE t.company_id = 'default'");
  db.commit();
}

// A million lines as the release before the month totals kept them: amounts of every size, one
// booking in forty in dollars with the euro amounts beside them, and one in 250 with an amount
// written as older releases took it in (250.500, 250, 0250.50, -0.00). Seeded at the current
// schema, then the scripts from the month totals on are taken back: their tables, triggers and
// index go and they are no longer recorded as done.
void books_before_the_update(const storage::SqliteStorage& storage) {
  storage::DbTransaction db = storage.begin();
  storage::execute(db.conn(),
                   "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1) "
                   "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                   "date, currency, exchange_rate) SELECT 'default', i + 1, 'MEMO', 'boeking', (i % 360) / 30 + 1, "
                   "2020 + i / 100000, date((2020 + i / 100000) || '-01-01', '+' || (i % 360) || ' days'), "
                   "CASE WHEN i % 40 = 7 THEN 'USD' ELSE 'EUR' END, CASE WHEN i % 40 = 7 THEN '1.1' END FROM n",
                   kBookings);
  db.conn().exec(
      "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
      "description, amount, debit_credit, relation_id, invoice_ref, base_amount, tx_fiscal_year, tx_period_number, "
      "tx_is_posted, tx_date) "
      "SELECT 'default', t.id, l.nr, CASE l.nr WHEN 1 THEN '1' || (t.id % 50) ELSE '8' || (t.id % 30) END, t.date, "
      "'regel', CASE WHEN t.id % 250 <> 3 THEN (t.id % 997) || '.' || substr('0' || (t.id % 100), -2) "
      "ELSE CASE t.id / 250 % 4 WHEN 0 THEN (t.id % 997) || '.500' WHEN 1 THEN (t.id % 997) "
      "WHEN 2 THEN '0' || (t.id % 997) || '.50' ELSE '-0.00' END END, "
      "CASE l.nr WHEN 1 THEN 'Debit' ELSE 'Credit' END, CASE WHEN t.id % 3 = 0 THEN 'R' || (t.id % 2000) END, "
      "CASE WHEN t.id % 3 = 0 AND l.nr = 1 THEN 'F' || t.id END, "
      "CASE WHEN t.currency = 'USD' THEN printf('%.2f', (t.id % 997) * 1.1) END, "
      "t.fiscal_year, t.period_number, 1, t.date FROM transactions t, (SELECT 1 AS nr UNION ALL SELECT 2) l "
      "WHERE t.company_id = 'default'");
  db.conn().exec(
      "DROP TRIGGER trg_tl_report_totals_insert; DROP TRIGGER trg_tl_report_totals_delete;"
      "DROP TRIGGER trg_tl_report_totals_update; DROP TRIGGER trg_transactions_review_count_insert;"
      "DROP TRIGGER trg_transactions_review_count_delete; DROP TRIGGER trg_transactions_review_count_update;"
      "DROP TABLE report_month_totals; DROP TABLE booking_review_counts;"
      "DROP INDEX idx_transactions_private_date;"
      "CREATE INDEX idx_transactions_private ON transactions (company_id, is_private) WHERE is_private = 1;"
      "DELETE FROM applied_data_fixes WHERE name >= '250'; PRAGMA user_version = 246;");
  db.commit();
}

// What the update must not change: each account's balance in cents and the open items' total, in
// one text; and the amounts the first start should write again.
struct Figures {
  std::string values;
  std::int64_t odd_amounts;
};

Figures figures_of(const storage::SqliteStorage& storage) {
  auto conn = storage.acquire();
  Figures f;
  storage::query(*conn,
                 "SELECT (SELECT group_concat(account_id || ' ' || cents, ', ') FROM (SELECT account_id, "
                 "SUM(CASE debit_credit WHEN 'Debit' THEN 1 ELSE -1 END * "
                 "CAST(ROUND(CAST(amount AS REAL) * 100) AS INTEGER)) AS cents FROM transaction_lines "
                 "GROUP BY account_id ORDER BY account_id)) || ', open items ' || "
                 "(SELECT SUM(balance) FROM open_item_balances)",
                 [&](const storage::Row& row) { f.values = row.text_at(0).value_or(""); });
  f.odd_amounts = storage::query_int(*conn,
                                     "SELECT COUNT(*) FROM transaction_lines WHERE base_amount IS NULL AND "
                                     "(amount NOT GLOB '*[0-9].[0-9][0-9]' OR amount GLOB '0[0-9]*' OR amount = '-0.00')");
  return f;
}

// Whether the month totals the first start built are those of the lines.
bool month_totals_equal(const storage::SqliteStorage& storage) {
  return storage::query_int(*storage.acquire(),
                            "SELECT (SELECT SUM(lines) || '/' || SUM(debit_cents) FROM report_month_totals) IS "
                            "(SELECT COUNT(*) || '/' || SUM(CASE WHEN debit_credit = 'Debit' THEN "
                            "CAST(ROUND(CAST(amount AS REAL) * 100) AS INTEGER) ELSE 0 END) FROM transaction_lines "
                            "WHERE tx_is_posted = 1)") == 1;
}

// An office of client companies as the company route makes them (companies::create_company:
// the system groups, the creator in "Admin", the year's twelve periods), each on the built-in
// chart for self-employed services, with an accountant in its "Boekhouder" group and a client
// in its "Klant" group, both linked to it, and a year of bookings (kLinesPerCompany lines)
// written straight into the tables.
void open_an_office(const storage::SqliteStorage& storage) {
  const std::vector<coa::Template> charts = coa::load_coa_templates(std::nullopt);
  const coa::Template& chart = coa::find_coa_template(charts, "zzp-dienst");
  for (int i = 1; i <= kCompanies; ++i) {
    companies::CompanyPayload company;
    company.id = company_id(i);
    company.name = "Klant " + company.id + " BV";
    companies::create_company(storage, company, std::string("u1"));
    coa::apply_template(storage, company.id, chart, std::nullopt);
  }
  storage::DbTransaction db = storage.begin();
  db.conn().exec(
      "INSERT INTO users (id, username, password_hash, display_name, role) "
      "SELECT 'u' || c.id || r.name, 'user-' || c.id || '-' || r.name, 'x', 'User', r.role "
      "FROM companies c, (SELECT 'Boekhouder' AS name, 'Boekhouder' AS role UNION ALL SELECT 'Klant', 'Readonly') r "
      "WHERE c.id LIKE 'c%';"
      "INSERT INTO user_companies (user_id, company_id) "
      "SELECT u.id, c.id FROM users u JOIN companies c ON u.id IN ('u' || c.id || 'Boekhouder', 'u' || c.id || 'Klant');"
      "INSERT INTO user_groups (company_id, user_id, group_id) "
      "SELECT g.company_id, u.id, g.id FROM users u JOIN groups g "
      "ON u.id = 'u' || g.company_id || g.name WHERE g.company_id LIKE 'c%';");
  storage::execute(db.conn(),
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                   "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                   "date) SELECT c.id, n.i, 'MEMO', 'boeking', (n.i - 1) % 12 + 1, 2024, "
                   "date('2024-01-01', '+' || ((n.i - 1) % 366) || ' days') FROM companies c, n WHERE c.id LIKE 'c%'",
                   kLinesPerCompany / 2);
  db.conn().exec(
      "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
      "description, amount, debit_credit, tx_fiscal_year, tx_period_number, tx_is_posted, tx_date) "
      "SELECT t.company_id, t.id, l.nr, CASE l.nr WHEN 1 THEN '11000' ELSE '80000' END, t.date, 'regel', "
      "'12.50', CASE l.nr WHEN 1 THEN 'Debit' ELSE 'Credit' END, 2024, t.period_number, 1, t.date "
      "FROM transactions t, (SELECT 1 AS nr UNION ALL SELECT 2) l WHERE t.company_id LIKE 'c%'");
  db.commit();
  storage::refresh_statistics(storage);
}

// The start of a server on the folder's database, as run_server takes it.
double start_ms(const bench::BenchFolder& folder) {
  const app::DatabaseLocation db{folder.url(), (folder.path() / "bench.db").string()};
  return bench::median_ms(kRuns, [&] { app::prepare_database(db); });
}

// Microseconds per call of lookup.
template <class F>
double micros_per_call(int calls, F&& lookup) {
  return bench::median_ms(kRuns, [&] {
           for (int i = 0; i < calls; ++i) lookup(i);
         }) *
         1000.0 / calls;
}

int run() {
  spdlog::set_level(spdlog::level::warn);
  setenv("ADMIN_PASSWORD", "bench-secret", 1);
  std::printf("| work | median |\n|---|---|\n");
  {
    bench::BenchFolder books(book_a_million_lines);
    const app::DatabaseLocation db{books.url(), (books.path() / "bench.db").string()};
    app::prepare_database(db);  // the start that brings the database up to date
    const auto lines = storage::query_int(*storage::SqliteStorage::connect(books.url()).acquire(),
                                          "SELECT COUNT(*) FROM transaction_lines");
    if (lines != 2 * kBookings) throw std::runtime_error("the lines were not seeded");
    std::printf("| start, %lld lines | %.0f ms |\n", static_cast<long long>(lines), start_ms(books));
  }
  {
    // Without the text index's catch-up, which the background work does after a start.
    const bench::BenchFolder before(nullptr);
    books_before_the_update(storage::SqliteStorage::connect(before.url()));
    const Figures seeded = figures_of(storage::SqliteStorage::connect(before.url()));
    if (seeded.odd_amounts == 0) throw std::runtime_error("the older amounts were not seeded");
    std::vector<double> runs;
    for (int run = 0; run < kRuns; ++run) {
      const bench::BenchFolder copy(bench::BenchFolder::CopyOf{before});
      const app::DatabaseLocation db{copy.url(), (copy.path() / "bench.db").string()};
      runs.push_back(bench::median_ms(1, [&] { app::prepare_database(db); }));
      const storage::SqliteStorage started = storage::SqliteStorage::connect(copy.url());
      const Figures after = figures_of(started);
      if (after.values != seeded.values || after.odd_amounts != 0 || !month_totals_equal(started)) {
        throw std::runtime_error("the first start changed a figure or left an amount: " + seeded.values + " -> " +
                                 after.values);
      }
    }
    std::sort(runs.begin(), runs.end());
    const double first_start_ms = runs[runs.size() / 2];
    std::printf("| first start after the update, %d lines, %lld amounts written again | %.0f ms (aim 5000) |\n",
                2 * kBookings, static_cast<long long>(seeded.odd_amounts), first_start_ms);
    if (first_start_ms >= kFirstStartAimMs) throw std::runtime_error("the first start after the update took 5 s or more");
  }
  bench::BenchFolder office(open_an_office);
  const app::DatabaseLocation db{office.url(), (office.path() / "bench.db").string()};
  const storage::SqliteStorage storage = app::prepare_database(db);
  const auto memberships = storage::query_int(*storage.acquire(), "SELECT COUNT(*) FROM user_groups");
  if (memberships < 2 * kCompanies) throw std::runtime_error("the office was not seeded");
  std::printf("| start, %d companies, %d lines | %.0f ms (aim 500) |\n", kCompanies, kCompanies * kLinesPerCompany,
              start_ms(office));

  auto company = [](int i) { return company_id(i % kCompanies + 1); };
  auto user = [&](int i) { return "u" + company(i) + (i % 2 == 0 ? "Boekhouder" : "Klant"); };
  std::printf("| is_admin_user, %lld memberships | %.1f us |\n", static_cast<long long>(memberships),
              micros_per_call(kLookups, [&](int i) { access::is_admin_user(storage, user(i)); }));
  std::printf("| resolve_readonly, %lld memberships | %.1f us |\n", static_cast<long long>(memberships),
              micros_per_call(kLookups, [&](int i) { access::resolve_readonly(storage, user(i), company(i)); }));
  std::printf("| user list, %zu users | %.1f ms |\n", access::list_users(storage).size(),
              bench::median_ms(kRuns, [&] { access::list_users(storage); }));
  return 0;
}

}  // namespace

int main() { return bench::main_of("startup_bench", run); }
