// The margin scheme on a large dealer, through every layer of the API on loopback: a company
// with 100,000 goods bought over 2023 and 2024, of which 60 % were sold (most in 2024) and 5 %
// written off.
//
//   - the monthly totals of 2024 (GET /api/v1/margin/period-totals), which rewrites the
//     twelve rows of the year on every request;
//   - the margin report of 2024 and of its second quarter (GET /api/v1/margin/report);
//   - next to them the single SQL aggregate of the same year's sales.
//
// Prints one Markdown table. A benchmark, not a test: it asserts only that the report counts
// the goods the aggregate counts.

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_server.h"
#include "core/date.h"

namespace {

using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr int kGoods = 100'000;
constexpr int kRounds = 15;

constexpr const char* kAggregate =
    "SELECT COUNT(*), SUM(sale_price) FROM margin_goods WHERE company_id = 'default' AND status = 'sold' "
    "AND sale_date >= '2024-01-01' AND sale_date <= '2024-12-31'";

std::string day(int n) { return core::Date::from_ymd(2023, 1, 1).add_days(n).to_string(); }
std::string price(int n) { return std::to_string(20 + n % 480) + "." + std::to_string(10 + n % 90); }

void add_goods(const storage::SqliteStorage& storage) {
  storage::DbTransaction db = storage.begin();
  for (int i = 0; i < kGoods; ++i) {
    const int bought = i % 700;  // two years of days, less some
    const int kind = i % 20;     // 0..11 sold, 12 written off, the rest in stock
    const bool sold = kind < 12;
    storage::execute(db.conn(),
                     "INSERT INTO margin_goods (id, company_id, description, purchase_date, purchase_price, status, "
                     "sale_date, sale_price) VALUES (?1, 'default', ?2, ?3, ?4, ?5, ?6, ?7)",
                     "g" + std::to_string(i), "Goed " + std::to_string(i), day(bought), price(i),
                     sold ? "sold" : kind == 12 ? "written_off" : "in_stock",
                     sold ? std::optional<std::string>(day(std::min(729, bought + 30 + i % 60))) : std::nullopt,
                     sold ? std::optional<std::string>(price(i * 7 + 3)) : std::nullopt);
  }
  db.commit();
}

struct Timing {
  double best_ms = 1e18;
  double median_ms = 0;
  std::size_t bytes = 0;
};

Timing time_get(httplib::Client& client, const std::string& target) {
  std::vector<double> ms;
  Timing t;
  for (int r = 0; r < kRounds; ++r) {
    const Clock::time_point start = Clock::now();
    auto response = client.Get(target, {{"X-Session-Id", bench::kSession}});
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!response || response->status != 200) throw std::runtime_error(target + " failed");
    t.bytes = response->body.size();
  }
  std::sort(ms.begin(), ms.end());
  t.best_ms = ms.front();
  t.median_ms = ms[ms.size() / 2];
  return t;
}

int run() {
  bench::BenchServer server(api::api_route_groups(), add_goods);
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(600, 0);

  std::vector<double> ms;
  std::int64_t sold_2024 = 0;
  for (int r = 0; r < kRounds; ++r) {
    const Clock::time_point start = Clock::now();
    storage::query(*server.storage().acquire(), kAggregate,
                   [&](const storage::Row& row) { sold_2024 = row.integer_at(0); });
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());

  const Timing totals = time_get(client, "/api/v1/margin/period-totals?fiscal_year=2024");
  const Timing year = time_get(client, "/api/v1/margin/report?fiscal_year=2024");
  const Timing quarter = time_get(client, "/api/v1/margin/report?fiscal_year=2024&quarter=2");
  auto check = client.Get("/api/v1/margin/report?fiscal_year=2024", {{"X-Session-Id", bench::kSession}});
  if (!check || nlohmann::json::parse(check->body)["goods_sold"] != sold_2024) {
    throw std::runtime_error("the report and the aggregate disagree");
  }

  std::printf("| %d goods, %d sold in 2024 | median ms | best ms | reply |\n|---|---|---|---|\n", kGoods,
              static_cast<int>(sold_2024));
  std::printf("| SQL aggregate of the 2024 sales (COUNT, SUM) | %.1f | %.1f | one row |\n", ms[ms.size() / 2],
              ms.front());
  std::printf("| period totals 2024 (twelve rows rewritten) | %.1f | %.1f | %.1f KiB |\n", totals.median_ms,
              totals.best_ms, totals.bytes / 1024.0);
  std::printf("| report 2024 | %.1f | %.1f | %.1f MiB |\n", year.median_ms, year.best_ms, year.bytes / 1048576.0);
  std::printf("| report Q2 2024 | %.1f | %.1f | %.1f MiB |\n", quarter.median_ms, quarter.best_ms,
              quarter.bytes / 1048576.0);
  return 0;
}

}  // namespace

int main() { return brevanto::bench::main_of("margin_bench", run); }
