// The trial balance of a large company over HTTP, through every layer of the API router,
// next to the single SQL aggregate that computes the same per-account totals directly: the
// storage's own limit for this report. The company has 1,000 ledger accounts and 1,000,000
// posted lines in one fiscal year (500,000 bookings of two lines; every tenth line in a
// foreign currency with a base amount).

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <string>

#include "api/api_router.h"
#include "bench_server.h"
#include "core/clock.h"

namespace {

using namespace brevanto;

using bench::kSession;
constexpr int kAccounts = 1000;
constexpr int kBookings = 500'000;  // two lines each
constexpr std::int32_t kYear = 2024;

// The same totals as the report, summed by SQLite in one statement. CROSS JOIN keeps the
// bookings as the outer loop, the fastest order for a whole year (the planner would rather
// walk the lines in account order to save the grouping, at the cost of random lookups).
constexpr std::string_view kAggregate =
    "SELECT tl.account_id, "
    "SUM(CASE WHEN tl.debit_credit = 'Debit' THEN COALESCE(tl.base_amount, tl.amount) ELSE 0 END) AS debit, "
    "SUM(CASE WHEN tl.debit_credit = 'Credit' THEN COALESCE(tl.base_amount, tl.amount) ELSE 0 END) AS credit "
    "FROM transactions t CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
    "WHERE t.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 GROUP BY tl.account_id";

std::string account_id(int n) { return std::to_string(10000 + n); }

// The amount text of line n: two decimals, never zero.
std::string amount_text(int n) { return std::to_string(n % 997 + 1) + "." + std::to_string(10 + n % 90); }

void add_ledger(const storage::SqliteStorage& storage) {
  storage::DbTransaction db = storage.begin();
  storage::Connection& conn = db.conn();
  for (int a = 0; a < kAccounts; ++a) {
    storage::execute(conn,
                     "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                     "VALUES ('default', ?1, ?2, ?3)",
                     account_id(a), "Rekening " + std::to_string(a), a < kAccounts / 2 ? "Balance" : "ProfitLoss");
  }
  for (int t = 1; t <= kBookings; ++t) {
    const int period = t % 12 + 1;
    const std::string date = std::to_string(kYear) + (period < 10 ? "-0" : "-") + std::to_string(period) + "-15";
    storage::execute(conn,
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date) VALUES ('default', ?1, 'M', 'Boeking', ?2, ?3, ?4)",
                     t, period, kYear, date);
    const std::string amount = amount_text(t);
    const bool foreign = t % 10 == 0;
    const std::optional<std::string> base = foreign ? std::optional<std::string>(amount_text(t + 1)) : std::nullopt;
    for (int line = 1; line <= 2; ++line) {
      const int account = line == 1 ? t % kAccounts : (t * 7 + 3) % kAccounts;
      storage::execute(conn,
                       "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                       "effective_date, description, amount, debit_credit, base_amount) "
                       "VALUES ('default', ?1, ?2, ?3, ?4, 'Regel', ?5, ?6, ?7)",
                       t, line, account_id(account), date, amount, line == 1 ? "Debit" : "Credit", base);
    }
  }
  db.commit();
}

// The whole API over the ledger; the migrations run once more after the ledger is in, as
// the next start of the server would (its statistics then know the data).
bench::BenchServer& bench_server() {
  static bench::BenchServer server(api::api_route_groups(), [](const storage::SqliteStorage& storage) {
    add_ledger(storage);
    storage.migrate();
  });
  return server;
}

// Debit total of all accounts by the aggregate (floating point: only for the cross-check).
double aggregate_debit(const storage::SqliteStorage& storage, int* accounts) {
  double debit = 0;
  *accounts = 0;
  storage::query(
      *storage.acquire(), kAggregate,
      [&](const storage::Row& row) {
        debit += row.real("debit");
        ++*accounts;
      },
      "default", kYear);
  return debit;
}

void BM_TrialBalanceOverHttp(benchmark::State& state) {
  const bench::BenchServer& server = bench_server();
  httplib::Client client("127.0.0.1", server.port());
  client.set_keep_alive(true);
  client.set_read_timeout(120, 0);
  const httplib::Headers headers{{"X-Session-Id", kSession}};
  std::string body;
  for (auto _ : state) {
    auto response = client.Get("/api/v1/reports/trial-balance?fiscal_year=2024", headers);
    if (!response || response->status != 200) {
      state.SkipWithError("request failed");
      return;
    }
    body = std::move(response->body);
  }
  // The report must hold what the aggregate computes.
  const nlohmann::json report = nlohmann::json::parse(body);
  int accounts = 0;
  const double expected = aggregate_debit(server.storage(), &accounts);
  const double debit = std::stod(report["total_debit"].get<std::string>());
  if (static_cast<int>(report["lines"].size()) != accounts || std::fabs(debit - expected) > 0.01) {
    state.SkipWithError("the report differs from the aggregate");
  }
  state.counters["lines"] = 2.0 * kBookings;
}
BENCHMARK(BM_TrialBalanceOverHttp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_AggregateSql(benchmark::State& state) {
  const storage::SqliteStorage& storage = bench_server().storage();
  for (auto _ : state) {
    int accounts = 0;
    benchmark::DoNotOptimize(aggregate_debit(storage, &accounts));
    if (accounts != kAccounts) {
      state.SkipWithError("not every account has lines");
      return;
    }
  }
  state.counters["lines"] = 2.0 * kBookings;
}
BENCHMARK(BM_AggregateSql)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
