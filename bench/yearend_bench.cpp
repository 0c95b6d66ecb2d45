// The year close on a large office: a company with 1,000 ledger accounts and 500,000 posted
// bookings of two lines (1,000,000 lines) in 2024, closed over HTTP through every layer of the
// API on loopback (result entry, periods, the next year's periods and opening entry), next to
// the one SQL aggregate that sums the same profit-and-loss and balance-sheet lines. Between
// runs the close is undone, so every run is a first close.
//
// Prints one Markdown table. A benchmark, not a test: it asserts only that the close answers.

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/api_router.h"
#include "bench_server.h"
#include "ledger_seed.h"

namespace {

using namespace brevanto;

void seed(const storage::SqliteStorage& storage) {
  bench::seed_ledger(storage, bench::kOfficeAccounts, bench::office_account, bench::kOfficeBookings,
                     [](int t) { return bench::office_booking(t, 2024, 2024); });
  storage::execute(*storage.acquire(),
                   "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                   "('default', '99998', 'Resultaat', 'ProfitLoss'), ('default', '99997', 'Eigen vermogen', 'Balance')");
}

// The balances of every profit-and-loss and balance-sheet account of 2024 in one statement.
constexpr const char* kYearBalances =
    "SELECT la.account_type, tl.account_id, SUM(CASE WHEN tl.debit_credit = 'Debit' THEN 1 ELSE -1 END * "
    "COALESCE(tl.base_amount, tl.amount)) FROM transaction_lines tl "
    "JOIN ledger_accounts la ON tl.company_id = la.company_id AND tl.account_id = la.id "
    "WHERE tl.company_id = 'default' AND tl.tx_fiscal_year = 2024 AND tl.tx_is_posted = 1 "
    "AND la.account_type IN ('ProfitLoss', 'Balance') GROUP BY tl.account_id";

// Takes the close back: its two entries and the periods it made or closed.
void undo_close(const storage::SqliteStorage& storage) {
  storage.acquire()->exec(
      "DELETE FROM transactions WHERE company_id = 'default' AND journal_id IN ('MEMO', 'BEGIN') "
      "AND (description LIKE 'Year-end closing%' OR description LIKE 'Opening balance%');"
      "DELETE FROM fiscal_periods WHERE company_id = 'default' AND fiscal_year IN (2024, 2025);");
}

int run() {
  std::fprintf(stderr, "seeding 500,000 bookings (1,000,000 lines)...\n");
  bench::BenchServer server(api::api_route_groups(), seed);
  httplib::Client client("127.0.0.1", server.port());
  client.set_keep_alive(true);
  client.set_read_timeout(300, 0);
  const httplib::Headers headers{{"X-Session-Id", bench::kSession}};
  const auto close = [&] {
    auto response = client.Post("/api/v1/yearend/2024/close", headers, "", "text/plain");
    if (!response || response->status != 200) {
      throw std::runtime_error("the close failed: " + (response ? std::to_string(response->status) + " " +
                                                                      response->body.substr(0, 200)
                                                                : httplib::to_string(response.error())));
    }
  };
  std::int64_t rows = 0;
  const auto aggregate = [&] {
    rows = 0;
    storage::query(*server.storage().acquire(), kYearBalances, [&](const storage::Row&) { ++rows; });
  };

  close();  // warm the cache and the statements
  std::vector<double> close_times;
  for (int i = 0; i < 3; ++i) {
    undo_close(server.storage());
    close_times.push_back(bench::millis(close));
  }
  std::sort(close_times.begin(), close_times.end());
  const double close_ms = close_times[1];
  const double aggregate_ms = bench::median_ms(3, aggregate);
  std::printf("| work (1,000 accounts, 1,000,000 lines) | HTTP close ms | SQL aggregate ms | ratio |\n");
  std::printf("|---|---|---|---|\n");
  std::printf("| year close 2024 (%lld accounts summed) | %.1f | %.1f | %.2f |\n", static_cast<long long>(rows),
              close_ms, aggregate_ms, close_ms / aggregate_ms);
  return 0;
}

}  // namespace

int main() { return bench::main_of("yearend_bench", run); }
