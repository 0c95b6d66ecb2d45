// The booking road over HTTP, through every layer of the API router on loopback keep-alive
// connections: POST /api/v1/journals/book with two-line bookings (company context, duplicate
// search, posting with its approval gate, the four checks, audit row), from one and from
// several client threads; and GET /api/v1/transactions over a company of 100,000 bookings.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <string>

#include "api/api_router.h"
#include "bench_server.h"
#include "companies/store.h"
#include "core/date.h"

namespace {

using namespace brevanto;

using bench::kSession;
const std::string kListCompany = "bulk";
constexpr int kListBookings = 100'000;

// 100,000 two-line bookings of the list company over one year, in one database transaction.
void seed_bookings(const storage::SqliteStorage& storage) {
  storage::DbTransaction db = storage.begin();
  const core::Date first = core::Date::from_ymd(2024, 1, 1);
  for (int i = 1; i <= kListBookings; ++i) {
    const core::Date date = first.add_days(i % 366);
    const std::string amount = std::to_string(10 + i % 997) + "." + std::to_string(10 + i % 90);
    storage::execute(db.conn(),
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date) VALUES (?1, ?2, ?3, ?4, ?5, 2024, ?6)",
                     kListCompany, i, i % 3 == 0 ? "VERK" : "MEMO",
                     (i % 10 == 0 ? "Huur " : "Factuur ") + std::to_string(i), static_cast<int>(date.month()), date);
    for (int nr = 1; nr <= 2; ++nr) {
      storage::execute(db.conn(),
                       "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                       "effective_date, description, amount, debit_credit) VALUES (?1, ?2, ?3, ?4, ?5, 'regel', ?6, ?7)",
                       kListCompany, i, nr, nr == 1 ? "4000" : "1300", date, amount, nr == 1 ? "Debit" : "Credit");
    }
  }
  storage::execute(db.conn(),
                   "INSERT INTO sequences (company_id, name, value) VALUES (?1, 'transaction_id', ?2)", kListCompany,
                   kListBookings);
  db.commit();
}

// The whole API, with the list company and its bookings.
bench::BenchServer& bench_server() {
  static bench::BenchServer server(api::api_route_groups(), [](const storage::SqliteStorage& storage) {
    companies::ensure_company(storage, kListCompany, "Bulk BV");
    seed_bookings(storage);
  });
  return server;
}

// Every booking has an amount of its own, so none is a duplicate and each takes the full road.
std::string booking_body(std::int64_t n) {
  const core::Date date = core::Date::from_ymd(2025, 1, 1).add_days(n % 365);
  const std::string amount = std::to_string(n / 100 + 1) + "." + (n % 100 < 10 ? "0" : "") + std::to_string(n % 100);
  nlohmann::json body = {{"company_id", "default"},
                         {"id", 0},
                         {"journal_id", "MEMO"},
                         {"description", "Bench " + std::to_string(n)},
                         {"period_number", date.month()},
                         {"fiscal_year", 2025},
                         {"date", date.to_string()},
                         {"lines", nlohmann::json::array()}};
  int nr = 0;
  for (const char* side : {"Debit", "Credit"}) {
    ++nr;
    body["lines"].push_back({{"line_nr", nr},
                             {"account_id", nr == 1 ? "4000" : "1300"},
                             {"effective_date", date.to_string()},
                             {"description", "regel"},
                             {"amount", amount},
                             {"debit_credit", side}});
  }
  return body.dump();
}

std::atomic<std::int64_t> next_booking{1};

void BM_BookOverHttp(benchmark::State& state) {
  httplib::Client client("127.0.0.1", bench_server().port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // the body must not wait for the ACK of the headers
  const httplib::Headers headers{{"X-Session-Id", kSession}};
  for (auto _ : state) {
    const std::string body = booking_body(next_booking++);
    auto response = client.Post("/api/v1/journals/book", headers, body, "application/json");
    if (!response || response->status != 200 || response->body.find("\"created\"") == std::string::npos) {
      const std::string why = response ? std::to_string(response->status) + " " + response->body
                                       : httplib::to_string(response.error());
      state.SkipWithError(("booking failed: " + why).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BookOverHttp)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_BookOverHttp)->Threads(4)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_BookOverHttp)->Threads(8)->UseRealTime()->MinTime(3.0);

// The list of the 100,000-booking company: the first page, a deep page by date, and a
// description search (LIKE over every row, and its count).
void BM_ListOverHttp(benchmark::State& state, const std::string& query) {
  httplib::Client client("127.0.0.1", bench_server().port());
  client.set_keep_alive(true);
  client.set_read_timeout(60);
  const httplib::Headers headers{{"X-Session-Id", kSession}};
  const std::string target = "/api/v1/transactions?company_id=" + kListCompany + query;
  for (auto _ : state) {
    auto response = client.Get(target, headers);
    if (!response || response->status != 200) {
      const std::string why = response ? std::to_string(response->status) + " " + response->body.substr(0, 200)
                                       : httplib::to_string(response.error());
      state.SkipWithError(("list failed: " + why).c_str());
      break;
    }
    benchmark::DoNotOptimize(response->body.size());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_ListOverHttp, first_page, std::string())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ListOverHttp, page_1000_by_date, std::string("&sort_by=date&sort_dir=asc&page=1000"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ListOverHttp, search_huur, std::string("&search=huur"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ListOverHttp, per_page_500, std::string("&per_page=500"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
