// The annual report's data set on a large office: a company with 1,000 ledger accounts, every
// one mapped to a report section (twenty sections over the six areas the data set reads), and
// 500,000 posted bookings of two lines (1,000,000 lines) spread over 2023 and 2024. The generate
// route of 2024 over HTTP through every layer of the API on loopback, next to the one SQL
// aggregate that sums the same per-account totals of both years.
//
// Prints one Markdown table. A benchmark, not a test: it asserts only that the route answers.

#include <httplib.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "api/api_router.h"
#include "bench_server.h"
#include "ledger_seed.h"

namespace {

using namespace brevanto;

constexpr int kAccountsPerSection = 50;

// Assets, liabilities, then revenue, cost of sales, expenses and financial items, each a
// run of the accounts in id order.
const char* parent_of(int n) {
  if (n < 300) return "balance_assets";
  if (n < 600) return "balance_liabilities";
  if (n < 700) return "pl_revenue";
  if (n < 800) return "pl_cost_of_sales";
  if (n < 900) return "pl_expenses";
  return "pl_financial";
}

void seed(const storage::SqliteStorage& storage) {
  bench::seed_ledger(storage, bench::kOfficeAccounts, bench::office_account, bench::kOfficeBookings,
                     [](int t) { return bench::office_booking(t, 2023, 2024); });
  storage::DbTransaction db = storage.begin();
  for (int first = 0; first < bench::kOfficeAccounts; first += kAccountsPerSection) {
    storage::execute(db.conn(),
                     "INSERT INTO annual_report_sections (company_id, parent, sort_order, label) "
                     "VALUES ('default', ?1, ?2, ?3)",
                     parent_of(first), first, "Sectie " + std::to_string(first / kAccountsPerSection));
    const std::int64_t section = db.conn().last_insert_rowid();
    for (int a = first; a < first + kAccountsPerSection; ++a) {
      storage::execute(db.conn(),
                       "INSERT INTO annual_report_section_accounts (section_id, company_id, account_id, sort_order) "
                       "VALUES (?1, 'default', ?2, ?3)",
                       section, bench::office_account_id(a), a);
    }
  }
  db.commit();
}

// The posted totals of every mapped account in both years in one statement (the mapped ids are
// looked up once: the mapping table has no index on the account).
constexpr const char* kMappedTotals =
    "SELECT tl.account_id, tl.tx_fiscal_year, SUM(CASE WHEN tl.debit_credit = 'Debit' THEN 1 ELSE -1 END * "
    "COALESCE(tl.base_amount, tl.amount)) FROM transaction_lines tl "
    "WHERE tl.company_id = 'default' AND tl.tx_fiscal_year IN (2023, 2024) AND tl.tx_is_posted = 1 "
    "AND tl.account_id IN (SELECT account_id FROM annual_report_section_accounts WHERE company_id = 'default') "
    "GROUP BY tl.account_id, tl.tx_fiscal_year";

int run() {
  std::fprintf(stderr, "seeding 500,000 bookings (1,000,000 lines) and 1,000 mappings...\n");
  bench::BenchServer server(api::api_route_groups(), seed);
  httplib::Client client("127.0.0.1", server.port());
  client.set_keep_alive(true);
  client.set_read_timeout(300, 0);
  const httplib::Headers headers{{"X-Session-Id", bench::kSession}};
  std::size_t bytes = 0;
  const auto generate = [&] {
    auto response = client.Get("/api/v1/annual-report/generate?fiscal_year=2024&post_result_destination=true", headers);
    if (!response || response->status != 200) {
      throw std::runtime_error("the report failed: " + (response ? std::to_string(response->status) + " " +
                                                                       response->body.substr(0, 200)
                                                                 : httplib::to_string(response.error())));
    }
    bytes = response->body.size();
  };
  std::int64_t rows = 0;
  const auto aggregate = [&] {
    rows = 0;
    storage::query(*server.storage().acquire(), kMappedTotals, [&](const storage::Row&) { ++rows; });
  };

  generate();  // warm the cache and the statements
  aggregate();
  const double generate_ms = bench::median_ms(5, generate);
  const double aggregate_ms = bench::median_ms(5, aggregate);
  std::printf("| work (1,000 mapped accounts, 1,000,000 lines over 2 years) | HTTP generate ms | SQL aggregate ms | ratio |\n");
  std::printf("|---|---|---|---|\n");
  std::printf("| data set 2024 (%zu bytes; %lld account-years summed) | %.1f | %.1f | %.2f |\n", bytes,
              static_cast<long long>(rows), generate_ms, aggregate_ms, generate_ms / aggregate_ms);
  return 0;
}

}  // namespace

int main() { return bench::main_of("annual_report_bench", run); }
