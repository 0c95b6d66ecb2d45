// The two downloads of the whole database on a large office: a company with 1,000 ledger
// accounts and 500,000 bookings of two lines (1,000,000 transaction lines), served through
// every layer of the API on loopback.
//
//   - GET /api/v1/companies/backup-sql: the SQL script that rebuilds the database;
//   - GET /api/v1/companies/backup: the database file (a VACUUM INTO copy read into memory).
//
// Both replies are built whole in memory, so next to the time (median of three runs) the
// table shows the process's peak resident size during one download: the peak is reset
// through /proc/self/clear_refs before the request and read from VmHWM after it. The server
// runs in this process, so the peak includes the client's copy of the body.
//
// Prints one Markdown table. A benchmark, not a test.

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/routes/companies/routes.h"
#include "bench_server.h"
#include "ledger_seed.h"

namespace {

using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr int kAccounts = 1000;
constexpr int kBookings = 500'000;  // two lines each

std::string account_id(int n) { return std::to_string(10000 + n); }

void add_ledger(const storage::SqliteStorage& storage) {
  bench::seed_ledger(
      storage, kAccounts,
      [](int a) { return bench::SeedAccount{account_id(a), a < kAccounts / 2 ? "Balance" : "ProfitLoss"}; },
      kBookings, [](int t) {
        bench::SeedBooking b;
        b.description = "Factuur " + std::to_string(t);
        b.period = t % 12 + 1;
        b.date = bench::seed_date(2024, b.period, 15);
        b.amount = bench::seed_amount(t);
        b.debit.account_id = account_id(t % kAccounts);
        b.credit.account_id = account_id((t * 7 + 3) % kAccounts);
        return b;
      });
}

struct Figures {
  double median_ms = 0;
  double body_mib = 0;
  double rss_before_mib = 0;
  double peak_mib = 0;
};

Figures measure(int port, const std::string& target) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(600, 0);
  const httplib::Headers headers{{"X-Session-Id", bench::kSession}};
  Figures figures;
  std::vector<double> times;
  for (int run = 0; run < 3; ++run) {
    bench::reset_peak();  // the peak starts again from now
    const double before = static_cast<double>(bench::status_kib("VmRSS")) / 1024;
    const auto start = Clock::now();
    auto response = client.Get(target, headers);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!response || response->status != 200) {
      throw std::runtime_error("GET " + target + " failed: " +
                               (response ? std::to_string(response->status) : httplib::to_string(response.error())));
    }
    figures.body_mib = static_cast<double>(response->body.size()) / (1024 * 1024);
    figures.rss_before_mib = before;
    figures.peak_mib = std::max(figures.peak_mib, static_cast<double>(bench::status_kib("VmHWM")) / 1024);
  }
  std::sort(times.begin(), times.end());
  figures.median_ms = times[1];
  return figures;
}

int run() {
  const auto seeding = Clock::now();
  bench::BenchServer server({{"/api/v1/companies", api::companies_routes()}}, add_ledger);
  const double seed_s = std::chrono::duration<double>(Clock::now() - seeding).count();

  std::printf("Database downloads: %d bookings, %d transaction lines (seeded in %.1f s)\n\n", kBookings,
              2 * kBookings, seed_s);
  std::printf("| download | median ms (3 runs) | body MiB | RSS before MiB | peak RSS MiB |\n");
  std::printf("|---|---:|---:|---:|---:|\n");
  for (const auto& [name, target] : {std::pair{"SQL script", "/api/v1/companies/backup-sql"},
                                     std::pair{"database file", "/api/v1/companies/backup"}}) {
    const Figures f = measure(server.port(), target);
    std::printf("| %s | %.0f | %.1f | %.1f | %.1f |\n", name, f.median_ms, f.body_mib, f.rss_before_mib, f.peak_mib);
  }
  return 0;
}

}  // namespace

int main() { return bench::main_of("downloads_bench", run); }
