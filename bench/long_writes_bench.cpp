// How long other users' bookings wait while a long write runs, through every layer of the API
// on loopback: POST /workbench/bulk-workflow over 2,000 and 20,000 ids that name no company in an
// office of 300 companies, and POST /settings/backup/restore-as-scenario of a company of 13,000
// bookings (26,000 lines). Beside each long request two clients book one booking after another
// in "default" (POST /journals/book); the table gives the request's time and, of the bookings
// sent while it ran, how many there were, how many were refused, and the longest and median
// wait. Each figure is the median of three requests.
//
// Prints one Markdown table. A benchmark, not a test: it asserts only that the long requests
// answered 200.

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/api_router.h"
#include "bench_server.h"
#include "core/date.h"

namespace {

using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
constexpr int kBookingClients = 2;
constexpr int kOffice = 300;
constexpr int kRestoredBookings = 13'000;
const httplib::Headers kHeaders{{"X-Session-Id", bench::kSession}};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The office's client companies, and in "default" the two accounts and the day book that the
// booking clients book on, with `bookings` bookings of two lines written straight into the tables.
void seed(const storage::SqliteStorage& storage, int bookings) {
  storage::DbTransaction db = storage.begin();
  storage::Connection& conn = db.conn();
  bench::insert_client_companies(conn, kOffice);
  conn.exec(
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('default', '1000', 'Kas', 'Balance'), ('default', '8000', 'Omzet', 'ProfitLoss');"
      "INSERT INTO journals (company_id, id, description, journal_type) VALUES "
      "('default', 'MEMO', 'Memoriaal', 'Memorial')");
  if (bookings > 0) {
    storage::execute(conn,
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date) SELECT 'default', i, 'MEMO', 'Boeking ' || i, (i - 1) % 12 + 1, 2024, "
                     "date('2024-01-01', '+' || ((i - 1) % 366) || ' days') FROM n",
                     bookings);
    conn.exec(
        "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
        "description, amount, debit_credit, tx_fiscal_year, tx_period_number, tx_is_posted, tx_date) "
        "SELECT 'default', t.id, l.nr, CASE l.nr WHEN 1 THEN '1000' ELSE '8000' END, t.date, 'Regel', "
        "(t.id % 997 + 1) || '.50', CASE l.nr WHEN 1 THEN 'Debit' ELSE 'Credit' END, 2024, t.period_number, 1, "
        "t.date FROM transactions t, (SELECT 1 AS nr UNION ALL SELECT 2) l WHERE t.company_id = 'default'");
    storage::execute(conn, "INSERT INTO sequences (company_id, name, value) VALUES ('default', 'transaction_id', ?1)",
                     bookings);
  }
  db.commit();
}

struct Run {
  double ms = 0;
  std::size_t bookings = 0;  // sent while the long request ran
  std::size_t refused = 0;
  double longest_ms = 0;
  double median_ms = 0;
};

// The long request while the booking clients keep booking.
Run while_booking(int port, const std::function<httplib::Result(httplib::Client&)>& long_request) {
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> next{1};
  std::mutex mu;
  struct Booking {
    Clock::time_point start;
    double ms;
    bool refused;
  };
  std::vector<Booking> bookings;
  std::vector<std::thread> clients;
  for (int c = 0; c < kBookingClients; ++c) {
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      client.set_read_timeout(300, 0);
      std::vector<Booking> own;
      while (!stop) {
        const std::int64_t n = next++;
        const std::string body = bench::two_line_booking("Tussendoor " + std::to_string(n),
                                                         core::Date::from_ymd(2024, 1, 1).add_days(n % 366), "1000",
                                                         "8000", std::to_string(n % 500 + 1) + ".25");
        const auto start = Clock::now();
        const auto reply = client.Post("/api/v1/journals/book", kHeaders, body, "application/json");
        own.push_back({start, std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                       !reply || reply->status != 200});

      }
      std::lock_guard lock(mu);
      bookings.insert(bookings.end(), own.begin(), own.end());
    });
  }
  while (next <= kBookingClients) std::this_thread::yield();  // every client under way
  httplib::Client client("127.0.0.1", port);
  client.set_tcp_nodelay(true);
  client.set_read_timeout(3600, 0);
  const auto start = Clock::now();
  const auto reply = long_request(client);
  const auto end = Clock::now();
  stop = true;
  for (auto& c : clients) c.join();
  if (!reply || reply->status != 200) {
    throw std::runtime_error("the long request failed: " +
                             (reply ? std::to_string(reply->status) + " " + reply->body.substr(0, 300)
                                    : httplib::to_string(reply.error())));
  }
  Run run;
  run.ms = std::chrono::duration<double, std::milli>(end - start).count();
  std::vector<double> waits;
  for (const Booking& b : bookings) {
    if (b.start < start || b.start > end) continue;
    waits.push_back(b.ms);
    run.refused += b.refused;
  }
  run.bookings = waits.size();
  run.median_ms = median(waits);
  run.longest_ms = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
  return run;
}

void print(const std::string& work, std::vector<Run> runs) {
  std::vector<double> ms, longest, middle, counts, refused;
  for (const Run& r : runs) {
    ms.push_back(r.ms);
    longest.push_back(r.longest_ms);
    middle.push_back(r.median_ms);
    counts.push_back(static_cast<double>(r.bookings));
    refused.push_back(static_cast<double>(r.refused));
  }
  std::printf("| %s | %.0f | %.0f | %.0f | %.0f | %.1f |\n", work.c_str(), median(ms), median(counts), median(refused),
              median(longest), median(middle));
  std::fflush(stdout);
}

void bulk_workflow(int unknown_ids) {
  const bench::BenchServer server(api::api_route_groups(), [](const storage::SqliteStorage& s) { seed(s, 0); });
  nlohmann::json ids = nlohmann::json::array();
  for (int i = 0; i < unknown_ids; ++i) ids.push_back("weg-" + std::to_string(i));
  const std::string body = nlohmann::json{{"company_ids", ids}, {"status", "intake"}}.dump();
  std::vector<Run> runs;
  for (int r = 0; r < kRuns; ++r) {
    runs.push_back(while_booking(server.port(), [&](httplib::Client& client) {
      return client.Post("/api/v1/workbench/bulk-workflow?company_id=default", kHeaders, body, "application/json");
    }));
  }
  print("bulk-workflow, " + std::to_string(unknown_ids) + " unknown ids, " + std::to_string(kOffice) + " companies",
        runs);
}

// Waits for the next second of the clock: a restore's scenario id holds the second it began in.
void next_second() {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  while (std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) == now) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void restore_as_scenario() {
  const bench::BenchServer server(api::api_route_groups(),
                                  [](const storage::SqliteStorage& s) { seed(s, kRestoredBookings); });
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(600, 0);
  const auto made = client.Post("/api/v1/settings/backup-now", kHeaders, "{}", "application/json");
  if (!made || made->status != 200) throw std::runtime_error("the backup failed");
  const std::string file = std::filesystem::path(nlohmann::json::parse(made->body).at("file").get<std::string>())
                               .filename()
                               .string();
  const std::string body = nlohmann::json{{"filename", file}}.dump();
  std::vector<Run> runs;
  for (int r = 0; r < kRuns; ++r) {
    next_second();
    std::string scenario;
    runs.push_back(while_booking(server.port(), [&](httplib::Client& c) {
      auto reply = c.Post("/api/v1/settings/backup/restore-as-scenario", kHeaders, body, "application/json");
      if (reply && reply->status == 200) scenario = nlohmann::json::parse(reply->body).at("scenario_id");
      return reply;
    }));
    // Each restore into the same books.
    const auto removed = client.Delete("/api/v1/scenarios/" + scenario, kHeaders);
    if (!removed || removed->status != 200) throw std::runtime_error("removing the scenario failed");
  }
  print("restore-as-scenario, " + std::to_string(kRestoredBookings) + " bookings", runs);
}

int run() {
  std::printf("| long request, %d clients booking meanwhile | ms | bookings sent | refused | longest wait ms | "
              "median wait ms |\n|---|---|---|---|---|---|\n",
              kBookingClients);
  for (const int ids : {2'000, 20'000}) bulk_workflow(ids);
  restore_as_scenario();
  return 0;
}

}  // namespace

int main() { return bench::main_of("long_writes_bench", run); }
