// The further reports on a large office: a company with 1,000 ledger accounts and 500,000
// posted bookings of two lines (1,000,000 lines, half in 2023 and half in 2024; the lines on
// receivables and payables carry a relation and an invoice reference), served through every
// layer of the API on loopback. Each report over HTTP, next to one SQL aggregate of the same
// figures on the same database:
//   - the trial balance, balance sheet and profit and loss of 2024 (each under 20 ms is the aim);
//   - the year comparison (2023 against 2024) and the statistics of 2024;
//   - the aging report of 2024 and the liquidity forecast.
//
// Prints one Markdown table. A benchmark, not a test: it asserts only that every report answers.

#include <httplib.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "api/api_router.h"
#include "bench_server.h"
#include "ledger_seed.h"

namespace {

using namespace brevanto;

constexpr int kAccounts = 1000;
constexpr int kBookings = 500'000;  // two lines each

// 20 cash and bank accounts, 100 receivables, 100 payables, 380 other balance accounts, 200
// cost and 200 revenue accounts.
std::string account_id(int n) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", n);
  if (n < 20) return std::string("10") + digits;
  if (n < 120) return std::string("130") + digits;
  if (n < 220) return std::string("160") + digits;
  if (n < 600) return std::string("0") + digits;
  if (n < 800) return std::string("4") + digits;
  return std::string("8") + digits;
}

// The lines on receivables and payables carry a relation and an invoice reference.
bench::SeedLine line_on(int account, int t) {
  bench::SeedLine line{account_id(account), std::nullopt, std::nullopt};
  if (account >= 20 && account < 220) {
    line.relation_id = "R" + std::to_string(t % 5000);
    line.invoice_ref = "F" + std::to_string(t / 2);
  }
  return line;
}

void seed(const storage::SqliteStorage& storage) {
  bench::seed_ledger(
      storage, kAccounts,
      [](int a) { return bench::SeedAccount{account_id(a), a < 600 ? "Balance" : "ProfitLoss"}; }, kBookings,
      [](int t) {
        bench::SeedBooking b;
        b.fiscal_year = t % 2 == 0 ? 2024 : 2023;
        b.period = t % 12 + 1;
        b.date = bench::seed_date(b.fiscal_year, b.period, 10 + t % 18);
        b.amount = bench::seed_amount(t);
        if (t % 10 == 0) b.base_amount = bench::seed_amount(t + 1);
        b.debit = line_on(t % kAccounts, t);
        b.credit = line_on((t * 7 + 3) % kAccounts, t);
        return b;
      });
}

// The same figures as each report, summed by SQLite in one statement.
constexpr const char* kYearTotals =
    "SELECT account_id, tx_fiscal_year, "
    "SUM(CASE WHEN debit_credit = 'Debit' THEN COALESCE(base_amount, amount) ELSE 0 END), "
    "SUM(CASE WHEN debit_credit = 'Credit' THEN COALESCE(base_amount, amount) ELSE 0 END) "
    "FROM transaction_lines WHERE company_id = 'default' AND tx_is_posted = 1 AND tx_fiscal_year IN (2023, 2024) "
    "GROUP BY account_id, tx_fiscal_year";
constexpr const char* kYearTotals2024 =
    "SELECT account_id, "
    "SUM(CASE WHEN debit_credit = 'Debit' THEN COALESCE(base_amount, amount) ELSE 0 END), "
    "SUM(CASE WHEN debit_credit = 'Credit' THEN COALESCE(base_amount, amount) ELSE 0 END) "
    "FROM transaction_lines WHERE company_id = 'default' AND tx_is_posted = 1 AND tx_fiscal_year = 2024 "
    "GROUP BY account_id";
constexpr const char* kResultTotals =
    "SELECT tl.account_id, SUM(CASE WHEN tl.debit_credit = 'Debit' THEN 1 ELSE -1 END * "
    "COALESCE(tl.base_amount, tl.amount)) FROM transaction_lines tl "
    "JOIN ledger_accounts a ON a.company_id = tl.company_id AND a.id = tl.account_id "
    "WHERE tl.company_id = 'default' AND tl.tx_is_posted = 1 AND tl.tx_fiscal_year = 2024 "
    "AND a.account_type = 'ProfitLoss' GROUP BY tl.account_id";
#define SIGNED_AMOUNT "(CASE WHEN tl.debit_credit = 'Debit' THEN 1 ELSE -1 END * COALESCE(tl.base_amount, tl.amount))"
#define AGE "(julianday('now') - julianday(t.date))"
constexpr const char* kAgingBuckets =
    "SELECT tl.relation_id, SUM(CASE WHEN " AGE " <= 30 THEN " SIGNED_AMOUNT " ELSE 0 END), "
    "SUM(CASE WHEN " AGE " > 30 AND " AGE " <= 60 THEN " SIGNED_AMOUNT " ELSE 0 END), "
    "SUM(CASE WHEN " AGE " > 60 AND " AGE " <= 90 THEN " SIGNED_AMOUNT " ELSE 0 END), "
    "SUM(CASE WHEN " AGE " > 90 THEN " SIGNED_AMOUNT " ELSE 0 END) "
    "FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
    "WHERE tl.company_id = 'default' AND tl.relation_id IS NOT NULL AND t.fiscal_year = 2024 AND t.is_posted = 1 "
    "AND tl.account_id LIKE '130%' GROUP BY tl.relation_id";
constexpr const char* kOpenInvoices =
    "SELECT tl.account_id, tl.invoice_ref, SUM(" SIGNED_AMOUNT "), MAX(tl.effective_date) FROM transaction_lines tl "
    "JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
    "WHERE tl.company_id = 'default' AND t.is_posted = 1 AND (tl.account_id LIKE '13%' OR tl.account_id LIKE '16%') "
    "AND tl.invoice_ref IS NOT NULL AND tl.invoice_ref <> '' AND t.period_number <> 0 "
    "GROUP BY tl.account_id, tl.invoice_ref";

const httplib::Headers kHeaders{{"X-Session-Id", bench::kSession}};

std::string get_or_throw(httplib::Client& client, const std::string& target) {
  auto response = client.Get(target, kHeaders);
  if (!response || response->status != 200) {
    throw std::runtime_error("GET " + target + " failed: " +
                             (response ? std::to_string(response->status) + " " + response->body.substr(0, 200)
                                       : httplib::to_string(response.error())));
  }
  return std::move(response->body);
}

std::int64_t aggregate_rows(const storage::SqliteStorage& storage, const char* sql) {
  std::int64_t rows = 0;
  storage::query(*storage.acquire(), sql, [&](const storage::Row&) { ++rows; });
  return rows;
}

int run() {
  std::fprintf(stderr, "seeding 500,000 bookings (1,000,000 lines)...\n");
  bench::BenchServer server(api::api_route_groups(), seed);
  httplib::Client client("127.0.0.1", server.port());
  client.set_keep_alive(true);
  client.set_read_timeout(300, 0);
  struct Work {
    const char* name;
    std::string target;
    const char* aggregate;
  };
  const Work works[] = {
      {"trial balance 2024", "/api/v1/reports/trial-balance?fiscal_year=2024", kYearTotals2024},
      {"balance sheet 2024", "/api/v1/reports/balance-sheet?fiscal_year=2024", kYearTotals2024},
      {"profit and loss 2024", "/api/v1/reports/profit-loss?fiscal_year=2024", kYearTotals2024},
      {"year comparison 2023/2024", "/api/v1/reports/comparison?year1=2023&year2=2024", kYearTotals},
      {"statistics 2024", "/api/v1/reports/stats?fiscal_year=2024", kResultTotals},
      {"aging 2024", "/api/v1/reports/aging?fiscal_year=2024", kAgingBuckets},
      {"liquidity forecast", "/api/v1/reports/liquidity-forecast", kOpenInvoices},
  };
  std::printf("| report (1,000 accounts, 1,000,000 lines) | HTTP report ms | SQL aggregate ms | ratio |\n");
  std::printf("|---|---|---|---|\n");
  for (const Work& w : works) {
    get_or_throw(client, w.target);  // warm the cache and the statements
    const double report_ms = bench::median_ms(3, [&] { get_or_throw(client, w.target); });
    const double aggregate_ms = bench::median_ms(3, [&] { aggregate_rows(server.storage(), w.aggregate); });
    std::printf("| %s | %.1f | %.1f | %.2f |\n", w.name, report_ms, aggregate_ms, report_ms / aggregate_ms);
  }
  return 0;
}

}  // namespace

int main() { return bench::main_of("reports_bench", run); }
