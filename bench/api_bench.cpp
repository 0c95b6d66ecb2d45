// Requests per second of an authenticated GET through every layer of the API router
// (response headers, trace, CORS, authentication with its session and administrator lookups,
// audit) to a handler that reads no database, over loopback keep-alive connections.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "api/api_router.h"
#include "api/permissions/catalogue.h"
#include "api/server.h"
#include "api/static_files.h"
#include "core/clock.h"

namespace {

using namespace brevanto;

const char* const kSession = "bench-session";

// A migrated database with one administrator and a current session, and the API served on a
// free loopback port until the process ends.
class BenchServer {
 public:
  BenchServer() {
    std::string folder = (std::filesystem::temp_directory_path() / "brevanto-api-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot create a temp folder");
    dir_ = folder;
    storage_.emplace(storage::SqliteStorage::connect("sqlite:" + (dir_ / "bench.db").string()));
    storage_->migrate();
    storage::ensure_company(*storage_, "default", "Mijn Administratie");
    api::seed_permissions(*storage_);
    {
      auto conn = storage_->acquire();
      storage::execute(*conn,
                       "INSERT INTO users (id, username, password_hash, display_name, role) "
                       "VALUES ('u1', 'bench', 'x', 'Bench', 'Admin')");
      storage::execute(*conn,
                       "INSERT INTO user_groups (company_id, user_id, group_id) "
                       "SELECT 'default', 'u1', id FROM groups WHERE company_id = 'default' AND name = 'Admin'");
      storage::execute(*conn, "INSERT INTO sessions (id, user_id, expires_at) VALUES (?1, 'u1', ?2)", kSession,
                       core::format_rfc3339_utc(core::now() + std::chrono::hours(24)));
    }
    api::RouteGroup group;
    group.get("/", [](api::RequestContext&) { return api::Reply::json(200, R"({"status":"ok"})"); });
    api::AppState state{*storage_, api::make_login_limiter(), api::make_feature_limiter(), nullptr, core::now(), false};
    app_ = std::make_unique<api::Application>(
        api::build_api_router(std::move(state), {{"/api/v1/bench", group}}, api::parse_cors_origins(std::nullopt)),
        api::FrontEndFolders{dir_ / "static", dir_ / "docs"});
    server_ = std::make_unique<api::HttpServer>([app = app_.get()](api::Request& r) { return app->handle(r); });
    port_ = server_->bind("127.0.0.1", 0);
    server_->start();
  }
  ~BenchServer() {
    server_.reset();
    app_.reset();
    storage_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  int port() const { return port_; }

 private:
  std::filesystem::path dir_;
  std::optional<storage::SqliteStorage> storage_;
  std::unique_ptr<api::Application> app_;
  std::unique_ptr<api::HttpServer> server_;
  int port_ = 0;
};

BenchServer& bench_server() {
  static BenchServer server;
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
