// Booking on large books: 1,000 accounts and 500,000 posted bookings of two lines (1,000,000
// lines), served through every layer of the API on loopback.
//
//   - POST /api/v1/journals/book with the duplicate search on, by 1, 8 and 32 clients on
//     keep-alive connections (rate, p50, p99), next to raw durable inserts of the same rows
//     (SQLite's C API, WAL, synchronous FULL, one transaction per booking) into the same file;
//     the new bookings fall in the busiest days of the books, so the search's date window holds
//     some 8,000 earlier bookings;
//   - the same on books loaded into a running server: started on empty books, a few hundred
//     bookings, a statistics round, then the 500,000 bookings loaded, without a restart.
//
// The scenario copy while clients keep booking is measured by books_bench.
//
// Every figure is the median of 3 runs. Prints one Markdown table. A benchmark, not a test: it
// asserts only that every booking was acknowledged.

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/api_router.h"
#include "bench_server.h"
#include "companies/store.h"
#include "core/date.h"
#include "ledger_seed.h"
#include "raw_inserts.h"
#include "storage/statistics.h"

namespace {

using namespace brevanto;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kRuns = 3;
constexpr auto kDuration = std::chrono::seconds(6);

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double percentile(std::vector<double>& sorted, int p) {
  return sorted[std::min(sorted.size() - 1, sorted.size() * static_cast<std::size_t>(p) / 100)];
}

std::string fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

void row(const std::string& work, const std::string& ours, const std::string& peer, const std::string& ratio) {
  std::printf("| %s | %s | %s | %s |\n", work.c_str(), ours.c_str(), peer.c_str(), ratio.c_str());
  std::fflush(stdout);
}

// ---- the books -----------------------------------------------------------------------------

// The accounts of the office and the day book its bookings use.
void add_chart(const storage::SqliteStorage& storage, const std::string& company) {
  storage::DbTransaction db = storage.begin();
  for (int a = 0; a < bench::kOfficeAccounts; ++a) {
    const bench::SeedAccount account = bench::office_account(a);
    storage::execute(db.conn(),
                     "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES (?1, ?2, ?3, ?4)",
                     company, account.id, "Rekening " + std::to_string(a), account.account_type);
  }
  storage::execute(db.conn(),
                   "INSERT INTO journals (company_id, id, description, journal_type) VALUES (?1, 'MEMO', 'Memoriaal', "
                   "'Memorial')",
                   company);
  db.commit();
}

// Bookings first … first + count − 1 of the office in 2023 and 2024, straight into the tables
// in one transaction; the company's numbers go on after them.
void load_bookings(const storage::SqliteStorage& storage, int first, int count) {
  storage::DbTransaction db = storage.begin();
  storage::Connection& conn = db.conn();
  for (int t = first; t < first + count; ++t) {
    const bench::SeedBooking b = bench::office_booking(t, 2023, 2024);
    storage::execute(conn,
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date) VALUES ('default', ?1, ?2, ?3, ?4, ?5, ?6)",
                     t, b.journal_id, b.description, b.period, b.fiscal_year, b.date);
    int line_nr = 0;
    for (const bench::SeedLine* line : {&b.debit, &b.credit}) {
      ++line_nr;
      storage::execute(conn,
                       "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                       "effective_date, description, amount, debit_credit, tx_fiscal_year, tx_period_number, "
                       "tx_is_posted, tx_date) VALUES ('default', ?1, ?2, ?3, ?4, 'Regel', ?5, ?6, ?7, ?8, 1, ?4)",
                       t, line_nr, line->account_id, b.date, b.amount, line_nr == 1 ? "Debit" : "Credit",
                       b.fiscal_year, b.period);
    }
  }
  storage::execute(conn,
                   "INSERT INTO sequences (company_id, name, value) VALUES ('default', 'transaction_id', ?1) "
                   "ON CONFLICT DO UPDATE SET value = MAX(value, excluded.value)",
                   first + count - 1);
  db.commit();
}

// ---- booking over HTTP ---------------------------------------------------------------------

std::atomic<std::int64_t> next_booking{1};
const httplib::Headers kHeaders{{"X-Session-Id", bench::kSession}};

httplib::Client client_of(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_read_timeout(300, 0);
  return client;
}

// A day of 2024 among the busiest of the books (the 10th to the 27th of a month).
core::Date busy_day(std::int64_t n) {
  return core::Date::from_ymd(2024, static_cast<unsigned>(n % 12) + 1, static_cast<unsigned>(10 + n % 18));
}

// An amount that no other booking has (the seeded ones stay below 1000 and end in 10 to 99
// cents), in the currency's two decimals: every booking takes the full road.
std::string unique_amount(std::int64_t n) { return std::to_string(1000 + n) + ".05"; }

std::string booking_body(std::int64_t n) {
  return bench::two_line_booking("Bench " + std::to_string(n), busy_day(n),
                                 bench::office_account_id(static_cast<int>((n + 7) % 1000)),
                                 bench::office_account_id(static_cast<int>((n + 14) % 1000)), unique_amount(n));
}

// One booking over the client; its latency in milliseconds. Throws unless it was stored.
double book_once(httplib::Client& client) {
  const std::string body = booking_body(next_booking++);
  const auto start = Clock::now();
  auto response = client.Post("/api/v1/journals/book", kHeaders, body, "application/json");
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!response || response->status != 200 || response->body.find("\"created\"") == std::string::npos) {
    throw std::runtime_error("booking failed: " + (response ? std::to_string(response->status) + " " +
                                                                  response->body.substr(0, 300)
                                                            : httplib::to_string(response.error())));
  }
  return ms;
}

struct Rate {
  double per_second = 0;
  double p50_ms = 0;
  double p99_ms = 0;
};

// clients threads booking for the duration.
Rate book_over_http(int port, int clients, std::chrono::seconds duration) {
  std::mutex mu;
  std::vector<double> latencies;
  std::string failure;
  const auto end = Clock::now() + duration;
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      httplib::Client client = client_of(port);
      std::vector<double> own;
      try {
        while (Clock::now() < end) own.push_back(book_once(client));
      } catch (const std::exception& e) {
        std::lock_guard lock(mu);
        failure = e.what();
      }
      std::lock_guard lock(mu);
      latencies.insert(latencies.end(), own.begin(), own.end());
    });
  }
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!failure.empty()) throw std::runtime_error(failure);
  std::sort(latencies.begin(), latencies.end());
  return {static_cast<double>(latencies.size()) / seconds, percentile(latencies, 50), percentile(latencies, 99)};
}

// ---- raw inserts ---------------------------------------------------------------------------

// The raw reference writes what the clients book: a busy day, an amount no other booking has.
bench::RawBooking raw_booking(std::int64_t n) {
  return {busy_day(n), unique_amount(n), bench::office_account_id(static_cast<int>((n + 7) % 1000)),
          bench::office_account_id(static_cast<int>((n + 14) % 1000))};
}

// ---- the booking table ---------------------------------------------------------------------

// The rates of 1, 8 and 32 clients against the raw rate, each the median of kRuns runs.
void booking_rows(int port, const fs::path& database, const std::string& books, double* raw_median) {
  if (*raw_median == 0) {
    std::vector<double> raw;
    for (int r = 0; r < kRuns; ++r) raw.push_back(bench::raw_inserts_per_second(database, kDuration, next_booking, raw_booking));
    *raw_median = median(raw);
    row("raw durable inserts, one transaction per booking", fixed(*raw_median, 0) + " bookings/s", "", "");
  }
  for (int clients : {1, 8, 32}) {
    std::vector<double> rate, p50, p99;
    for (int r = 0; r < kRuns; ++r) {
      const Rate run = book_over_http(port, clients, kDuration);
      rate.push_back(run.per_second);
      p50.push_back(run.p50_ms);
      p99.push_back(run.p99_ms);
    }
    row(books + ", " + std::to_string(clients) + " client" + (clients > 1 ? "s" : "") + " (p50 " +
            fixed(median(p50), 1) + " ms, p99 " + fixed(median(p99), 1) + " ms)",
        fixed(median(rate), 0) + " bookings/s", fixed(*raw_median, 0) + " (raw)",
        fixed(100.0 * median(rate) / *raw_median, 0) + " %");
  }
}

// ---- the run -------------------------------------------------------------------------------

int run() {
  std::printf("| work | server | peer | server / peer |\n|---|---|---|---|\n");
  double raw = 0;
  {
    std::fprintf(stderr, "seeding 1,000,000 lines...\n");
    bench::BenchServer server(api::api_route_groups(), [](const storage::SqliteStorage& storage) {
      add_chart(storage, "default");
      load_bookings(storage, 1, bench::kOfficeBookings);
      companies::ensure_company(storage, "raw", "Raw BV");
      storage.migrate();  // as the next start of the server would
    });
    booking_rows(server.port(), server.storage().path(), "booking over HTTP after a restart", &raw);
  }
  {
    std::fprintf(stderr, "loading 1,000,000 lines into a running server...\n");
    bench::BenchServer server(api::api_route_groups(),
                              [](const storage::SqliteStorage& storage) { add_chart(storage, "default"); });
    // Small books first, with a statistics round on them, as the loop would make.
    httplib::Client client = client_of(server.port());
    for (int i = 0; i < 300; ++i) book_once(client);
    storage::refresh_statistics(server.storage());
    load_bookings(server.storage(), 1000, bench::kOfficeBookings);
    booking_rows(server.port(), server.storage().path(), "booking over HTTP after loading, no restart", &raw);
    storage::refresh_statistics(server.storage());
    const Rate after = book_over_http(server.port(), 1, kDuration);
    row("the same after one statistics round, 1 client (p50 " + fixed(after.p50_ms, 1) + " ms, p99 " +
            fixed(after.p99_ms, 1) + " ms)",
        fixed(after.per_second, 0) + " bookings/s", fixed(raw, 0) + " (raw)",
        fixed(100.0 * after.per_second / raw, 0) + " %");
  }
  std::printf("\nThe machine was shared and loaded while this ran: every figure is the median of %d runs.\n", kRuns);
  return 0;
}

}  // namespace

int main() { return brevanto::bench::main_of("booking_bench", run); }
