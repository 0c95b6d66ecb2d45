#pragma once
// The API served on a free loopback port for the HTTP benchmarks: a migrated database in a
// temp folder with company "default", one administrator and a current session, the route
// groups asked for, and whatever data the benchmark seeds first (taken into the text index, as
// the server's background work would). Removed again at exit. A seeded folder can also be
// served several times, each time by a freshly started server.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/api_router.h"
#include "access/catalogue.h"
#include "api/server.h"
#include "api/static_files.h"
#include "companies/store.h"
#include "core/clock.h"
#include "core/date.h"
#include "core/digest.h"
#include "storage/sqlite_storage.h"
#include "storage/text_search.h"

namespace brevanto::bench {

inline const char* const kSession = "bench-session";

// Milliseconds that work takes.
template <class F>
double millis(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The median of runs of work, in milliseconds.
template <class F>
double median_ms(int runs, F&& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(millis(work));
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// CPU milliseconds (user and system) spent so far by the threads of this process that carry the
// name: "zip-deflate" for the pool that deflates the export archives.
inline double thread_cpu_ms(const std::string& name) {
  double ticks = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm != name) continue;
    std::string stat;
    std::getline(std::ifstream(task.path() / "stat"), stat);
    // After the name in parentheses: the state (field 3) up to utime and stime (14 and 15).
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string skipped;
    for (int field = 3; field <= 13; ++field) fields >> skipped;
    double user = 0, system = 0;
    fields >> user >> system;
    ticks += user + system;
  }
  return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The body of POST /journals/book for a booking of company "default" in the memorial journal:
// the amount debited on one account and credited on the other, on one day.
inline std::string two_line_booking(const std::string& description, const core::Date& day,
                                    const std::string& debit_account, const std::string& credit_account,
                                    const std::string& amount) {
  nlohmann::json body = {{"company_id", "default"},       {"id", 0},
                         {"journal_id", "MEMO"},           {"description", description},
                         {"period_number", day.month()},   {"fiscal_year", day.year()},
                         {"date", day.to_string()},        {"lines", nlohmann::json::array()}};
  for (int nr = 1; nr <= 2; ++nr) {
    body["lines"].push_back({{"line_nr", nr},
                             {"account_id", nr == 1 ? debit_account : credit_account},
                             {"effective_date", day.to_string()},
                             {"description", "regel"},
                             {"amount", amount},
                             {"debit_credit", nr == 1 ? "Debit" : "Credit"}});
  }
  return body.dump();
}

// Client companies "c001", "c002", ... named "Klant 001 BV", ...: bare rows, on the caller's
// connection (in its transaction), for benchmarks of an office of many companies.
inline void insert_client_companies(storage::Connection& conn, int count) {
  storage::execute(conn,
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                   "INSERT INTO companies (id, name) SELECT printf('c%03d', i), printf('Klant %03d BV', i) FROM n",
                   count);
}

// A field of the process's /proc/self/status in KiB: "VmRSS" its resident memory, "VmHWM" the
// peak of it since the last reset_peak().
inline std::int64_t status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stoll(line.substr(field.size() + 1));
  }
  throw std::runtime_error("no " + field + " in /proc/self/status");
}
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The main of a benchmark program: what run throws is printed under the program's name and
// fails the run.
inline int main_of(const char* name, int (*run)()) {
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name, e.what());
    return 1;
  }
}

// A migrated database in a temp folder with company "default", one administrator and a current
// session (kSession), and whatever the benchmark seeds; removed with its folder at exit.
class BenchFolder {
 public:
  explicit BenchFolder(const std::function<void(const storage::SqliteStorage&)>& seed) {
    make_dir();
    storage::SqliteStorage storage = storage::SqliteStorage::connect(url());
    storage.migrate();
    companies::ensure_company(storage, "default", "Mijn Administratie");
    access::seed_permissions(storage);
    auto conn = storage.acquire();
    storage::execute(*conn,
                     "INSERT INTO users (id, username, password_hash, display_name, role) "
                     "VALUES ('u1', 'bench', 'x', 'Bench', 'Admin')");
    storage::execute(*conn,
                     "INSERT INTO user_groups (company_id, user_id, group_id) "
                     "SELECT 'default', 'u1', id FROM groups WHERE company_id = 'default' AND name = 'Admin'");
    // The server keeps a session under the digest of its token.
    storage::execute(*conn, "INSERT INTO sessions (id, user_id, expires_at) VALUES (?1, 'u1', ?2)",
                     core::sha256_hex(kSession), core::format_rfc3339_utc(core::now() + std::chrono::hours(24)));
    if (seed) seed_ms_ = millis([&] { seed(storage); });
    // What was seeded stands in the text index, as the server's background work leaves it.
    storage::catch_up_text_index(storage);
  }
  // A copy of another folder's database as it stands on disk (served by no server meanwhile),
  // so that work which changes the books can start from the same books each time.
  struct CopyOf {
    const BenchFolder& source;
  };
  explicit BenchFolder(CopyOf copy) {
    make_dir();
    copy_database(copy.source.path(), dir_);
  }
  // A copy of the books seeded once into a folder that outlives the run (made when missing), so
  // that books which take minutes to seed are seeded once for many runs.
  struct KeptIn {
    std::filesystem::path folder;
  };
  BenchFolder(const KeptIn& kept, const std::function<void(const storage::SqliteStorage&)>& seed) {
    if (!std::filesystem::exists(kept.folder / "bench.db")) {
      const BenchFolder fresh(seed);
      seed_ms_ = fresh.seed_ms();
      // Copied whole before it is named, so that a run stopped meanwhile leaves no half of it.
      const std::filesystem::path part = kept.folder.string() + ".part";
      std::filesystem::remove_all(part);
      std::filesystem::create_directories(part);
      copy_database(fresh.path(), part);
      std::filesystem::rename(part, kept.folder);
    }
    make_dir();
    copy_database(kept.folder, dir_);
  }
  ~BenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  std::string url() const { return "sqlite:" + (dir_ / "bench.db").string(); }
  double seed_ms() const { return seed_ms_; }

 private:
  void make_dir() {
    std::string folder = (std::filesystem::temp_directory_path() / "brevanto-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot create a temp folder");
    dir_ = folder;
  }
  // On disk before it is served: a copy of a large database still being written back would
  // slow the first writes that are timed on it.
  static void copy_database(const std::filesystem::path& from, const std::filesystem::path& to) {
    for (const char* suffix : {"", "-wal"}) {
      const std::string name = std::string("bench.db") + suffix;
      if (std::filesystem::exists(from / name)) std::filesystem::copy_file(from / name, to / name);
    }
    ::sync();
  }

  std::filesystem::path dir_;
  double seed_ms_ = 0;
};

class BenchServer {
 public:
  // Over a folder of its own, seeded first.
  BenchServer(std::vector<api::Mount> mounts, const std::function<void(const storage::SqliteStorage&)>& seed)
      : own_(std::make_unique<BenchFolder>(seed)) {
    serve(own_->path(), std::move(mounts), {});
  }
  // Freshly started over the database of a BenchFolder, which outlives it.
  BenchServer(const std::filesystem::path& folder, std::vector<api::Mount> mounts, storage::PoolOptions options) {
    serve(folder, std::move(mounts), options);
  }
  ~BenchServer() {
    server_.reset();
    app_.reset();
    storage_.reset();
  }
  BenchServer(const BenchServer&) = delete;
  BenchServer& operator=(const BenchServer&) = delete;

  int port() const { return port_; }
  const storage::SqliteStorage& storage() const { return *storage_; }

 private:
  void serve(const std::filesystem::path& folder, std::vector<api::Mount> mounts, storage::PoolOptions options) {
    storage_.emplace(storage::SqliteStorage::connect("sqlite:" + (folder / "bench.db").string(), options));
    api::AppState state{*storage_, api::make_login_limiter(), api::make_feature_limiter(), nullptr, core::now(), false, {}};
    app_ = std::make_unique<api::Application>(
        api::build_api_router(std::move(state), mounts, api::parse_cors_origins(std::nullopt)),
        api::FrontEndFolders{folder / "static", folder / "docs"});
    api::Application* app = app_.get();
    server_ = std::make_unique<api::HttpServer>([app](api::Request& r) { return app->handle(r); },
                                                [app](const api::Request& head) { return app->body_limit(head); });
    port_ = server_->bind("127.0.0.1", 0);
    server_->start();
  }

  std::unique_ptr<BenchFolder> own_;  // destroyed last: the folder outlives the server
  std::optional<storage::SqliteStorage> storage_;
  std::unique_ptr<api::Application> app_;
  std::unique_ptr<api::HttpServer> server_;
  int port_ = 0;
};

}  // namespace brevanto::bench
