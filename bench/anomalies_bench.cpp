// The two whole-ledger reads of the integrity and anomaly routes, side by side in one run:
//
//   - one round of the daily integrity check over 1,000,000 lines in 10 companies (every line
//     read and summed as an exact decimal, two setting writes per company), next to the single
//     SQL aggregate of the same debit and credit totals per company;
//   - the anomaly list (GET /api/v1/anomalies over HTTP) of a company with 100,000 lines across
//     five fiscal years, half of them in filed quarters, next to the plain read of those lines.
//
// Prints one Markdown table. A benchmark, not a test: it asserts only that the round found the
// books balanced and that the list answered.

#include <httplib.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "anomalies/integrity.h"
#include "api/routes/anomalies/routes.h"
#include "bench_server.h"
#include "core/clock.h"
#include "ledger_seed.h"

namespace {

using namespace brevanto;

constexpr int kCompanies = 10;
constexpr int kLinesPerCompany = 100'000;  // two per booking
constexpr int kScanBookings = 50'000;      // 100,000 lines

constexpr const char* kAggregate =
    "SELECT company_id, "
    "SUM(CASE WHEN debit_credit = 'Debit' THEN amount ELSE 0 END), "
    "SUM(CASE WHEN debit_credit = 'Credit' THEN amount ELSE 0 END) "
    "FROM transaction_lines GROUP BY company_id";

constexpr const char* kPlainRead =
    "SELECT tl.transaction_id, tl.account_id, tl.relation_id, tl.invoice_ref, COALESCE(tl.base_amount, tl.amount), "
    "t.date, t.fiscal_year, t.period_number FROM transaction_lines tl "
    "JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id WHERE tl.company_id = 'default'";

void seed_companies(const storage::SqliteStorage& storage) {
  storage::DbTransaction db = storage.begin();
  storage::Connection& conn = db.conn();
  for (int c = 0; c < kCompanies; ++c) {
    const std::string company = "bedrijf" + std::to_string(c);
    storage::execute(conn, "INSERT INTO companies (id, name) VALUES (?1, ?1)", company);
    for (int t = 1; t <= kLinesPerCompany / 2; ++t) {
      const std::string date = bench::seed_date(2024, t % 12 + 1, 15);
      storage::execute(conn,
                       "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                       "fiscal_year, date) VALUES (?1, ?2, 'MEMO', 'Boeking', ?3, 2024, ?4)",
                       company, t, t % 12 + 1, date);
      for (const char* side : {"Debit", "Credit"}) {
        storage::execute(conn,
                         "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                         "effective_date, description, amount, debit_credit) "
                         "VALUES (?1, ?2, ?3, '1000', ?4, 'Regel', ?5, ?6)",
                         company, t, side[0] == 'D' ? 1 : 2, date, bench::seed_amount(t), side);
      }
    }
  }
  db.commit();
}

void seed_scan(const storage::SqliteStorage& storage) {
  const int first_year = static_cast<int>(core::today_local().year()) - 4;
  bench::seed_ledger(
      storage, 200,
      [](int a) { return bench::SeedAccount{std::to_string(1000 + a * 10), a < 100 ? "Balance" : "ProfitLoss"}; },
      kScanBookings, [&](int t) {
        bench::SeedBooking b;
        b.fiscal_year = first_year + t % 5;
        b.period = t % 12 + 1;
        b.date = bench::seed_date(b.fiscal_year, b.period, t % 28 + 1);
        b.amount = bench::seed_amount(t);
        b.debit.account_id = std::to_string(2000 + (t % 100) * 10);
        b.debit.relation_id = "REL" + std::to_string(t % 300);
        if (t % 3 != 0) b.debit.invoice_ref = "F" + std::to_string(t % 40'000);
        b.credit.account_id = std::to_string(1000 + (t % 100) * 10);
        return b;
      });
  auto conn = storage.acquire();
  // The first two quarters of every year filed: their bookings are history.
  for (int year = first_year; year < first_year + 5; ++year) {
    for (int quarter : {1, 2}) {
      storage::execute(*conn,
                       "INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) "
                       "VALUES ('default', ?1, 'quarter', ?2)",
                       year, quarter);
    }
  }
}

int run() {
  std::printf("| measurement | median ms | ratio |\n|---|---|---|\n");
  {
    bench::BenchServer server({}, seed_companies);
    const storage::SqliteStorage& storage = server.storage();
    const double round = bench::median_ms(3, [&] { anomalies::run_integrity_round(storage); });
    const double aggregate = bench::median_ms(3, [&] {
      auto conn = storage.acquire();
      int companies = 0;
      storage::query(*conn, kAggregate, [&](const storage::Row&) { ++companies; });
      if (companies != kCompanies) throw std::runtime_error("the aggregate missed companies");
    });
    if (!anomalies::integrity_status(storage, "bedrijf0").balanced) throw std::runtime_error("books found off");
    std::printf("| integrity round, 1,000,000 lines in 10 companies | %.1f | %.1f |\n", round, round / aggregate);
    std::printf("| SQL aggregate of the same totals | %.1f | 1.0 |\n", aggregate);
  }
  {
    bench::BenchServer server({{"/api/v1/anomalies", api::anomalies_routes()}}, seed_scan);
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(300, 0);
    const httplib::Headers headers{{"X-Session-Id", bench::kSession}};
    const double list = bench::median_ms(3, [&] {
      auto reply = client.Get("/api/v1/anomalies", headers);
      if (!reply || reply->status != 200) throw std::runtime_error("the anomaly list failed");
    });
    const double read = bench::median_ms(3, [&] {
      auto conn = server.storage().acquire();
      std::size_t rows = 0;
      storage::query(*conn, kPlainRead, [&](const storage::Row&) { ++rows; });
      if (rows != 2 * kScanBookings) throw std::runtime_error("the plain read missed lines");
    });
    std::printf("| anomaly list, 100,000 lines over five years | %.1f | %.1f |\n", list, list / read);
    std::printf("| plain read of those lines | %.1f | 1.0 |\n", read);
  }
  return 0;
}

}  // namespace

int main() { return bench::main_of("anomalies_bench", run); }
