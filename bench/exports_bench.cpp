// The full export of a company with 1,000,000 transaction lines (500,000 two-line bookings
// over 1,000 accounts) through every layer of the API on loopback, next to one plain SELECT
// of the same line rows read to the last column of the last row.
//
// Prints one Markdown table. A benchmark, not a test: it asserts only that the archive came
// back. An optional argument sets the number of bookings (for a quick run on a small ledger).

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "api/routes/exports/routes.h"
#include "bench_server.h"
#include "ledger_seed.h"

namespace {

using namespace brevanto;

int bookings = bench::kOfficeBookings;

void seed(const storage::SqliteStorage& storage) {
  storage::execute(*storage.acquire(),
                   "INSERT INTO journals (company_id, id, description, journal_type) "
                   "VALUES ('default', 'MEMO', 'Memoriaal', 'Memorial')");
  bench::seed_ledger(storage, bench::kOfficeAccounts, bench::office_account, bookings,
                     [](int t) { return bench::office_booking(t, 2023, 2024); });
}

// Every line row of the company, each column read as the dump reads it.
std::int64_t read_lines(const storage::SqliteStorage& storage) {
  std::int64_t rows = 0;
  std::size_t bytes = 0;
  storage::query(
      *storage.acquire(), "SELECT * FROM transaction_lines WHERE company_id = 'default'",
      [&](const storage::Row& row) {
        for (int i = 0; i < row.column_count(); ++i) bytes += row.view_at(i).size();
        ++rows;
      });
  if (bytes == 0) throw std::runtime_error("the read found nothing");
  return rows;
}

int run() {
  double seed_ms = 0;
  bench::BenchServer server({{"/api/v1/exports", api::exports_router()}},
                            [&](const storage::SqliteStorage& s) { seed_ms = bench::millis([&] { seed(s); }); });
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(1200, 0);

  constexpr int kRuns = 3;
  std::size_t archive_size = 0;
  const double deflate_before = bench::thread_cpu_ms("zip-deflate");
  const double export_ms = bench::median_ms(kRuns, [&] {
    auto response = client.Get("/api/v1/exports/full", {{"X-Session-Id", bench::kSession}});
    if (!response || response->status != 200) throw std::runtime_error("the export failed");
    archive_size = response->body.size();
  });
  const double deflate_ms = (bench::thread_cpu_ms("zip-deflate") - deflate_before) / kRuns;
  std::int64_t rows = 0;
  const double select_ms = bench::median_ms(kRuns, [&] { rows = read_lines(server.storage()); });
  if (rows != 2LL * bookings) throw std::runtime_error("the read missed rows");

  std::printf("| full export, %d bookings, %lld lines, %.1f MiB archive | ms (median of %d) | ratio to the SELECT |\n"
              "|---|---|---|\n",
              bookings, static_cast<long long>(rows), archive_size / (1024.0 * 1024.0), kRuns);
  std::printf("| GET /api/v1/exports/full (dump, deflate, send) | %.1f | %.2f |\n", export_ms, export_ms / select_ms);
  std::printf("| the deflate threads' CPU time in it (share of its wall time) | %.1f (%.2f) | |\n", deflate_ms,
              deflate_ms / export_ms);
  std::printf("| one plain SELECT of the line rows | %.1f | 1.00 |\n", select_ms);
  std::printf("| seeding the ledger (once) | %.1f | %.2f |\n", seed_ms, seed_ms / select_ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) bookings = std::atoi(argv[1]);
  if (bookings <= 0) {
    std::fprintf(stderr, "exports_bench: the number of bookings must be positive\n");
    return 1;
  }
  return bench::main_of("exports_bench", run);
}
