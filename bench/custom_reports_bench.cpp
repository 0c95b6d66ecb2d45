// A twelve-month custom report by account over 1,000 accounts and 1,000,000 posted lines,
// next to the single SQL aggregate that computes the same sums directly (per account and
// month, grouped by the database). The report should cost a small multiple of it.
//
// Prints one Markdown table. A benchmark, not a test: it asserts only that both give the
// same grand total.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <stdlib.h>

#include "companies/store.h"
#include "custom_reports/engine.h"
#include "custom_reports/wire.h"
#include "storage/sqlite_storage.h"

namespace {

using namespace brevanto;
using Clock = std::chrono::steady_clock;

// Accounts get the ids 10000 to 10999: seed() adds the loop index to 10000 here, and again when it
// picks an account for a line.
constexpr int kAccounts = 1'000;
constexpr int kBookings = 500'000;  // two lines each
constexpr int kRuns = 3;

// The date range must stay equal to the one in kAggregate's WHERE clause, and both must cover the
// dates that seed() writes, or the two timings no longer measure the same work.
constexpr const char* kReport =
    R"({"rows":{"type":"account"},"columns":{"type":"period","granularity":"month"},)"
    R"("filter":{"date_range":{"from":"2024-01-01","to":"2024-12-31"}}})";

// The same sums in cents, per account and month, straight from the database.
constexpr const char* kAggregate =
    "SELECT tl.account_id, SUBSTR(t.date, 1, 7), SUM(CAST(ROUND((CASE WHEN tl.debit_credit = 'Debit' THEN "
    "CAST(tl.amount AS REAL) ELSE -CAST(tl.amount AS REAL) END) * 100) AS INTEGER)) FROM transaction_lines tl "
    "JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id WHERE tl.company_id = 'bench' "
    "AND t.date >= '2024-01-01' AND t.date <= '2024-12-31' AND t.is_posted = 1 GROUP BY 1, 2";

// Fills the company in one database transaction, since a commit for each of the 1,501,000 inserts
// would dwarf everything else. The schema and the company 'bench' must exist before the call.
void seed(const storage::SqliteStorage& storage) {
  storage::DbTransaction db = storage.begin();
  for (int a = 0; a < kAccounts; ++a) {
    storage::execute(db.conn(),
                     "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                     "VALUES ('bench', ?1, ?2, 'ProfitLoss')",
                     std::to_string(10000 + a), "Rekening " + std::to_string(a));
  }
  for (int t = 1; t <= kBookings; ++t) {
    char date[16];
    // Days stop at 28 so that the date exists in every month: t = 30 gives 2024-07-03. The zero
    // padding matters, because kAggregate compares dates as text and takes the first seven
    // characters as the month.
    std::snprintf(date, sizeof date, "2024-%02d-%02d", t % 12 + 1, t % 28 + 1);
    storage::execute(db.conn(),
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date, is_posted) VALUES ('bench', ?1, 'MEMO', 'Boeking', ?2, 2024, ?3, 1)",
                     t, t % 12 + 1, std::string(date));
    // Both lines carry the same amount on opposite sides, so each booking balances. For t = 1 they
    // are 1.11 debit on account 10003 and 1.11 credit on 10004. As 2 * t + line runs through
    // consecutive numbers, every account receives exactly 1,000 lines. The cents part lies between
    // 10 and 99, so it always has two digits.
    for (int line = 1; line <= 2; ++line) {
      storage::execute(db.conn(),
                       "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                       "description, amount, debit_credit) VALUES ('bench', ?1, ?2, ?3, ?4, 'regel', ?5, ?6)",
                       t, line, std::to_string(10000 + (2 * t + line) % kAccounts), std::string(date),
                       std::to_string(t % 997) + "." + std::to_string(10 + t % 90), line == 1 ? "Debit" : "Credit");
    }
  }
  db.commit();
}

// Returns the fastest of kRuns calls, which is the run least disturbed by other work on the
// machine. The callable runs several times, so it must reset whatever it accumulates.
template <class F>
double best_ms(F&& run) {
  double best = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  // mkdtemp overwrites the six trailing X characters in place, so the path has to be a writable
  // string that ends in them.
  std::string folder = (std::filesystem::temp_directory_path() / "brevanto-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot create a temp folder");
  int status = 0;
  {
    // The inner block ends the storage's life before the folder is removed below, so the database
    // is not deleted while this object still holds it.
    std::optional<storage::SqliteStorage> storage(
        storage::SqliteStorage::connect("sqlite:" + (std::filesystem::path(folder) / "bench.db").string()));
    // The tables have to exist before the company and the ledger are written.
    storage->migrate();
    companies::ensure_company(*storage, "bench", "Bench");
    seed(*storage);

    // Parsed once, outside the timed part, so the report's figure does not include reading the
    // JSON.
    const auto config = json::read_body<custom_reports::ReportConfig>(kReport);
    core::Decimal report_total;
    const double report_ms = best_ms([&] {
      const auto result = custom_reports::build_report_sql(*storage, "bench", config);
      // Starts again from zero on every run; otherwise three runs would add up to three times the
      // total.
      report_total = core::Decimal();
      for (const auto& t : result.totals) report_total += t;
    });
    std::int64_t aggregate_cents = 0;
    const double aggregate_ms = best_ms([&] {
      aggregate_cents = 0;
      // Column 2 is the sum in whole cents. Reading all groups inside the timed callable makes the
      // database finish the query before the clock stops.
      storage::query(*storage->acquire(), kAggregate,
                     [&](const storage::Row& row) { aggregate_cents += row.integer_at(2); });
    });
    std::printf("| what | best of %d (ms) |\n|---|---|\n", kRuns);
    std::printf("| custom report, 12 months x %d accounts, %d lines | %.1f |\n", kAccounts, 2 * kBookings, report_ms);
    std::printf("| one SQL aggregate, same sums | %.1f |\n", aggregate_ms);
    std::printf("| ratio | %.2f |\n", report_ms / aggregate_ms);
    // The cents become a decimal with two places, so the comparison is exact and needs no rounding
    // tolerance.
    if (report_total != core::Decimal::from_parts(aggregate_cents, 2)) {
      std::fprintf(stderr, "totals differ: %s against %lld cents\n", report_total.to_string().c_str(),
                   static_cast<long long>(aggregate_cents));
      // Only records the failure, so that the folder is still removed before the process returns
      // 1.
      status = 1;
    }
  }
  std::error_code ignored;
  // The overload with an error code does not throw on a filesystem error, so a folder that cannot
  // be removed leaves the exit status as it was.
  std::filesystem::remove_all(folder, ignored);
  return status;
}
