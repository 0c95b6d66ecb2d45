// Requests per second of an authenticated GET through every layer of the API router
// (response headers, trace, CORS, authentication with its session and administrator lookups,
// audit) to a handler that reads no database, over loopback keep-alive connections.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <vector>

#include "bench_server.h"

namespace {

using namespace brevanto;

using bench::kSession;

// A route that reads no database, behind every layer.
bench::BenchServer& bench_server() {
  static bench::BenchServer server(
      [] {
        api::RouteGroup group;
        group.get("/", api::kAnyUser, [](api::RequestContext&) { return api::Reply::json(200, R"({"status":"ok"})"); });
        return std::vector<api::Mount>{{"/api/v1/bench", group}};
      }(),
      nullptr);
  return server;
}

void BM_AuthenticatedGet(benchmark::State& state) {
  httplib::Client client("127.0.0.1", bench_server().port());
  client.set_keep_alive(true);
  const httplib::Headers headers{{"X-Session-Id", kSession}};
  for (auto _ : state) {
    auto response = client.Get("/api/v1/bench?company_id=default", headers);
    if (!response || response->status != 200) {
      state.SkipWithError("request failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AuthenticatedGet)->UseRealTime();
BENCHMARK(BM_AuthenticatedGet)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
