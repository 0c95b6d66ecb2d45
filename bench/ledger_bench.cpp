// The storage on a large office, side by side in one run: a company with 1,000 ledger accounts
// and 500,000 posted bookings of two lines (1,000,000 lines; every tenth booking in a foreign
// currency with base amounts), served through every layer of the API on loopback.
//
//   - the trial balance of the year over HTTP, next to the single raw SQL aggregate of the
//     same per-account totals over the lines joined to their bookings;
//   - booking over HTTP (POST /api/v1/journals/book) with 1, 8 and 32 clients on keep-alive
//     connections, with the 99th percentile of their latency, next to a raw durable insert
//     of the same rows (SQLite's C API, WAL, synchronous FULL, one transaction per booking);
//   - the start-up of the real server binary on the large database and on an empty one;
//   - the transaction list: its first page, a deep page and a description search.
//
// Prints one Markdown table. A benchmark, not a test: it asserts only that the report agrees
// with the aggregate and that every booking was acknowledged.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/api_router.h"
#include "bench_server.h"
#include "ledger_seed.h"
#include "raw_inserts.h"
#include "companies/store.h"
#include "core/date.h"

namespace {

using namespace brevanto;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kAccounts = 1000;
constexpr int kBookings = 500'000;  // two lines each
constexpr std::int32_t kYear = 2024;

// The same totals as the report, summed by SQLite in one statement over the lines joined to
// their bookings. CROSS JOIN keeps the bookings as the outer loop, the fastest order for a
// whole year.
constexpr const char* kAggregate =
    "SELECT tl.account_id, "
    "SUM(CASE WHEN tl.debit_credit = 'Debit' THEN COALESCE(tl.base_amount, tl.amount) ELSE 0 END) AS debit, "
    "SUM(CASE WHEN tl.debit_credit = 'Credit' THEN COALESCE(tl.base_amount, tl.amount) ELSE 0 END) AS credit "
    "FROM transactions t CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
    "WHERE t.company_id = 'default' AND t.fiscal_year = 2024 AND t.is_posted = 1 GROUP BY tl.account_id";

std::string account_id(int n) { return std::to_string(10000 + n); }

void add_ledger(const storage::SqliteStorage& storage) {
  bench::seed_ledger(
      storage, kAccounts,
      [](int a) { return bench::SeedAccount{account_id(a), a < kAccounts / 2 ? "Balance" : "ProfitLoss"}; },
      kBookings, [](int t) {
        bench::SeedBooking b;
        b.journal_id = t % 3 == 0 ? "VERK" : "MEMO";
        b.description = (t % 10 == 0 ? "Huur " : "Factuur ") + std::to_string(t);
        b.fiscal_year = kYear;
        b.period = t % 12 + 1;
        b.date = bench::seed_date(kYear, b.period, 15);
        b.amount = bench::seed_amount(t);
        if (t % 10 == 0) b.base_amount = bench::seed_amount(t + 1);
        b.debit.account_id = account_id(t % kAccounts);
        b.credit.account_id = account_id((t * 7 + 3) % kAccounts);
        return b;
      });
}

using bench::median_ms;
using bench::millis;

httplib::Client client_of(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // the body must not wait for the ACK of the headers
  client.set_read_timeout(300, 0);
  return client;
}

const httplib::Headers kHeaders{{"X-Session-Id", bench::kSession}};

std::string get_or_throw(httplib::Client& client, const std::string& target) {
  auto response = client.Get(target, kHeaders);
  if (!response || response->status != 200) {
    throw std::runtime_error("GET " + target + " failed: " +
                             (response ? std::to_string(response->status) : httplib::to_string(response.error())));
  }
  return std::move(response->body);
}

// ---- trial balance -----------------------------------------------------------------------

double aggregate_debit(sqlite3* db, int* accounts) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, kAggregate, -1, &st, nullptr);
  double debit = 0;
  *accounts = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    debit += sqlite3_column_double(st, 1);
    ++*accounts;
  }
  sqlite3_finalize(st);
  return debit;
}

// ---- booking -------------------------------------------------------------------------------

std::atomic<std::int64_t> next_booking{1};

// Every booking has an amount of its own, so none is a duplicate and each takes the full road.
std::string booking_body(std::int64_t n) {
  const core::Date date = core::Date::from_ymd(2025, 1, 1).add_days(n % 365);
  const std::string amount = std::to_string(n / 100 + 1) + "." + (n % 100 < 10 ? "0" : "") + std::to_string(n % 100);
  return bench::two_line_booking("Bench " + std::to_string(n), date, account_id(1), account_id(2), amount);
}

struct Rate {
  double per_second = 0;
  double p99_ms = 0;
};

// Bookings per second with clients threads booking for the duration, and the 99th
// percentile of their latencies.
Rate book_over_http(int port, int clients, std::chrono::seconds duration) {
  std::mutex mu;
  std::vector<double> latencies;
  std::atomic<int> failures{0};
  const auto end = Clock::now() + duration;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      httplib::Client client = client_of(port);
      std::vector<double> own;
      while (Clock::now() < end) {
        const std::string body = booking_body(next_booking++);
        const auto start = Clock::now();
        auto response = client.Post("/api/v1/journals/book", kHeaders, body, "application/json");
        own.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!response || response->status != 200 || response->body.find("\"created\"") == std::string::npos) {
          if (failures++ == 0) {
            std::fprintf(stderr, "booking failed: %s\n",
                         response ? (std::to_string(response->status) + " " + response->body).c_str()
                                  : httplib::to_string(response.error()).c_str());
          }
        }
      }
      std::lock_guard lock(mu);
      latencies.insert(latencies.end(), own.begin(), own.end());
    });
  }
  const auto start = Clock::now();
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (failures > 0) throw std::runtime_error(std::to_string(failures.load()) + " bookings failed");
  std::sort(latencies.begin(), latencies.end());
  return {static_cast<double>(latencies.size()) / seconds,
          latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)]};
}

// ---- start-up -------------------------------------------------------------------------------

fs::path server_binary() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "brevanto"; }

// A loopback port nobody listens on: bound once by the kernel's choice, then let go.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

// Milliseconds from starting the server binary on the database file until it answers HTTP.
double startup_ms(const fs::path& database, const fs::path& workdir) {
  fs::create_directories(workdir);
  const int port = free_port();
  const std::string url = "DATABASE_URL=sqlite:" + database.string();
  const std::string port_env = "PORT=" + std::to_string(port);
  const std::string binary = server_binary().string();
  std::vector<std::string> env_texts{url, port_env, "BREVANTO_BIND=127.0.0.1", "ADMIN_PASSWORD=bench-start-1234",
                                     "HOME=" + workdir.string(), "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (std::string& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const fs::path previous = fs::current_path();
  fs::current_path(workdir);
  pid_t pid = 0;
  const auto start = Clock::now();
  const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data());
  fs::current_path(previous);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + binary);
  double elapsed = -1;
  while (Clock::now() - start < std::chrono::seconds(120)) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(0, 100'000);
    if (auto response = client.Get("/api/v1/health")) {
      elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) throw std::runtime_error("the server ended while starting");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  if (elapsed < 0) throw std::runtime_error("the server did not answer within 120 s");
  return elapsed;
}

// ---- the run -------------------------------------------------------------------------------

void row(const std::string& work, const std::string& ours, const std::string& peer, const std::string& ratio) {
  std::printf("| %s | %s | %s | %s |\n", work.c_str(), ours.c_str(), peer.c_str(), ratio.c_str());
}

std::string fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

std::string signed_ms(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%+.0f ms", value);
  return buf;
}

int run() {
  std::fprintf(stderr, "seeding 1,000,000 lines...\n");
  bench::BenchServer server(api::api_route_groups(), [](const storage::SqliteStorage& storage) {
    add_ledger(storage);
    companies::ensure_company(storage, "raw", "Raw BV");
    storage.migrate();  // as the next start of the server would
  });
  const fs::path database = server.storage().path();
  const fs::path scratch = database.parent_path();

  std::printf("| work | server | peer | server / peer |\n|---|---|---|---|\n");

  // The trial balance against the raw aggregate, each warmed once.
  httplib::Client client = client_of(server.port());
  const std::string target = "/api/v1/reports/trial-balance?fiscal_year=2024";
  std::string report = get_or_throw(client, target);
  const double report_ms = median_ms(5, [&] { report = get_or_throw(client, target); });
  sqlite3* raw = nullptr;
  sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  int accounts = 0;
  double expected_debit = aggregate_debit(raw, &accounts);
  const double aggregate_ms = median_ms(5, [&] { expected_debit = aggregate_debit(raw, &accounts); });
  sqlite3_close(raw);
  const nlohmann::json parsed = nlohmann::json::parse(report);
  if (static_cast<int>(parsed["lines"].size()) != accounts ||
      std::fabs(std::stod(parsed["total_debit"].get<std::string>()) - expected_debit) > 0.01) {
    throw std::runtime_error("the trial balance differs from the aggregate");
  }
  row("trial balance of the year over HTTP (1,000,000 lines)", fixed(report_ms, 0) + " ms",
      fixed(aggregate_ms, 0) + " ms (raw SQL aggregate)", fixed(report_ms / aggregate_ms, 2) + "×");

  // The list: first page, a deep page, a search.
  const std::string list = "/api/v1/transactions?company_id=default";
  for (const auto& [name, query] : std::vector<std::pair<std::string, std::string>>{
           {"first page of 50", ""},
           {"page 5,000 of 50 by date", "&sort_by=date&sort_dir=asc&page=5000"},
           {"search \"huur\" (50,000 hits)", "&search=huur"}}) {
    get_or_throw(client, list + query);
    const double ms = median_ms(5, [&] { get_or_throw(client, list + query); });
    row("transaction list, " + name + " of 500,000", fixed(ms, 1) + " ms", "", "");
  }

  // Start-up on the large database against an empty one.
  const double large_start = startup_ms(database, scratch / "start-large");
  const double empty_start = startup_ms(scratch / "empty.db", scratch / "start-empty");
  row("start-up of the server binary until it answers", fixed(large_start, 0) + " ms",
      fixed(empty_start, 0) + " ms (empty database)", signed_ms(large_start - empty_start));

  // Booking: the raw durable rate first, then the server with 1, 8 and 32 clients.
  const auto duration = std::chrono::seconds(6);
  const double raw_rate = bench::raw_inserts_per_second(database, duration, next_booking, [](std::int64_t n) {
    return bench::RawBooking{core::Date::from_ymd(2025, 1, 1).add_days(n % 365), bench::seed_amount(n), account_id(1),
                             account_id(2)};
  });
  for (int clients : {1, 8, 32}) {
    const Rate rate = book_over_http(server.port(), clients, duration);
    row("bookings per second over HTTP, " + std::to_string(clients) + " client" + (clients > 1 ? "s" : "") +
            " (p99 " + fixed(rate.p99_ms, 1) + " ms)",
        fixed(rate.per_second, 0), fixed(raw_rate, 0) + " (raw durable insert)",
        fixed(100.0 * rate.per_second / raw_rate, 0) + " %");
  }
  return 0;
}

}  // namespace

int main() { return brevanto::bench::main_of("ledger_bench", run); }
