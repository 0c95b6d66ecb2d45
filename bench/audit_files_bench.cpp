// The XAF 3.2 audit file of one year with 100,000 two-line bookings (200,000 lines): the
// download through every layer of the API on loopback, and the reading and import of that file
// in-process (the file is far above the upload limit of the HTTP frame), next to raw inserts of
// the same rows in one database transaction and one SQL read of them.
//
// Prints one Markdown table. A benchmark, not a test: it asserts only that the file and the
// import hold every booking.

#include <httplib.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "api/routes/xaf/routes.h"
#include "audit_files/import.h"
#include "audit_files/reader.h"
#include "bench_server.h"
#include "companies/fiscal_year.h"
#include "ledger_seed.h"

namespace {

using namespace brevanto;

constexpr int kYear = 2024;
constexpr int kBookings = 100'000;

void seed(const storage::SqliteStorage& storage) {
  storage::execute(*storage.acquire(),
                   "INSERT INTO journals (company_id, id, description, journal_type) "
                   "VALUES ('default', 'MEMO', 'Memoriaal', 'Memorial')");
  companies::create_fiscal_periods(storage, "default", kYear);
  bench::seed_ledger(storage, bench::kOfficeAccounts, bench::office_account, kBookings,
                     [](int t) { return bench::office_booking(t, kYear, kYear); });
}

// Every line of the year with its booking, read to the last row.
std::int64_t read_year(const storage::SqliteStorage& storage) {
  std::int64_t rows = 0;
  storage::query(
      *storage.acquire(),
      "SELECT t.id, t.description, t.period_number, t.date, l.line_nr, l.account_id, l.effective_date, "
      "l.description, l.amount, l.debit_credit FROM transactions t JOIN transaction_lines l ON "
      "l.company_id = t.company_id AND l.transaction_id = t.id WHERE t.company_id = 'default' AND "
      "t.fiscal_year = ?1 ORDER BY t.journal_id, t.id DESC, l.line_nr",
      [&](const storage::Row&) { ++rows; }, kYear);
  return rows;
}

int run() {
  double raw_ms = 0;
  bench::BenchServer server({{"/api/v1/xaf", api::xaf_router()}},
                            [&](const storage::SqliteStorage& s) { raw_ms = bench::millis([&] { seed(s); }); });
  const storage::SqliteStorage& storage = server.storage();
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(600, 0);

  constexpr int kRuns = 3;
  std::string file;
  const double export_ms = bench::median_ms(kRuns, [&] {
    auto response = client.Get("/api/v1/xaf/export?year=" + std::to_string(kYear), {{"X-Session-Id", bench::kSession}});
    if (!response || response->status != 200) throw std::runtime_error("the export failed");
    file = std::move(response->body);
  });
  std::int64_t rows = 0;
  const double read_ms = bench::median_ms(kRuns, [&] { rows = read_year(storage); });
  if (rows != 2 * kBookings) throw std::runtime_error("the read missed rows");

  audit_files::AuditFileData data;
  const double parse_ms = bench::median_ms(kRuns, [&] { data = audit_files::parse_audit_file(file); });
  if (data.transactions.size() != static_cast<std::size_t>(kBookings)) throw std::runtime_error("the file misses bookings");
  int copy = 0;
  const double import_ms = bench::median_ms(kRuns, [&] {
    const auto outcome = audit_files::import_audit_file(storage, "copy" + std::to_string(++copy), data, "merge", std::nullopt);
    if (outcome.transactions != kBookings) throw std::runtime_error("the import missed bookings");
  });

  std::printf("| XAF year, %d bookings, %d lines, %.1f MiB file | ms (median of %d) | ratio to raw inserts |\n"
              "|---|---|---|\n",
              kBookings, 2 * kBookings, file.size() / (1024.0 * 1024.0), kRuns);
  std::printf("| GET /api/v1/xaf/export (gather, write, send) | %.1f | %.2f |\n", export_ms, export_ms / raw_ms);
  std::printf("| reading the file (parse_audit_file), in-process | %.1f | %.2f |\n", parse_ms, parse_ms / raw_ms);
  std::printf("| importing the read file into a new company, in-process | %.1f | %.2f |\n", import_ms,
              import_ms / raw_ms);
  std::printf("| raw INSERTs of the same rows in one transaction (once) | %.1f | 1.00 |\n", raw_ms);
  std::printf("| one SQL read of the year's lines | %.1f | %.2f |\n", read_ms, read_ms / raw_ms);
  return 0;
}

}  // namespace

int main() { return bench::main_of("audit_files_bench", run); }
