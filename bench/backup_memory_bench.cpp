// The memory an encrypted backup and its restore add, for databases of several sizes, through
// every layer of the API on loopback: POST /settings/backup-now with a backup password set, then
// POST /settings/backup/restore-from-list of the file it wrote (decrypted into the waiting
// database). The file goes through the cipher in pieces, so what either adds to the process's
// resident size should not grow with the database.
//
// For each: the time, the resident size before and the peak during the request (reset through
// /proc/self/clear_refs before it, read from VmHWM after it), and what the peak adds. The key
// derivation's own working memory (Argon2id, 64 MiB by default) is part of what both add.
//
//   backup_memory_bench              databases of 64 and 512 MiB
//   backup_memory_bench 64 256 2048  of the sizes given, in MiB
//
// Prints one Markdown table. A benchmark, not a test.

#include <httplib.h>
#include <malloc.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/api_router.h"
#include "bench_server.h"
#include "settings/secrets.h"
#include "storage/sqlite_storage.h"

namespace {

using namespace brevanto;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "bench-backup-wachtwoord";

double status_mib(const std::string& field) { return static_cast<double>(bench::status_kib(field)) / 1024; }

// A database of about `mib` MiB, most of it stored documents of 64 KiB (scans of receipts), and
// the backup password.
void seed(const storage::SqliteStorage& storage, int mib) {
  auto conn = storage.acquire();
  storage::execute(*conn,
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                   "INSERT INTO documents (id, company_id, filename, mime_type, size_bytes, data) "
                   "SELECT 'doc' || i, 'default', 'bon' || i || '.pdf', 'application/pdf', 65536, randomblob(65536) "
                   "FROM n",
                   mib * 16);
  storage::set_setting(*conn, "default", "backup_encryption_password",
                       settings::stored_setting_value(storage, "backup_encryption_password", kPassword));
}

struct Figures {
  double ms = 0;
  double rss_before_mib = 0;
  double peak_mib = 0;
  nlohmann::json reply;
};

Figures post(int port, const std::string& target, const std::string& body) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(1800, 0);
  const httplib::Headers headers{{"X-Session-Id", bench::kSession}};
  Figures figures;
  malloc_trim(0);  // what the seeding freed goes back first, so that the request cannot reuse it unseen
  bench::reset_peak();  // the peak starts again from now
  figures.rss_before_mib = status_mib("VmRSS");
  const auto start = Clock::now();
  const auto response = client.Post(target, headers, body, "application/json");
  figures.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  figures.peak_mib = status_mib("VmHWM");
  if (!response || response->status != 200) {
    throw std::runtime_error("POST " + target + " failed: " +
                             (response ? std::to_string(response->status) + " " + response->body
                                       : httplib::to_string(response.error())));
  }
  figures.reply = nlohmann::json::parse(response->body);
  return figures;
}

void row(int mib, double file_mib, const char* what, const Figures& f) {
  std::printf("| %d | %.1f | %s | %.0f | %.1f | %.1f | %.1f |\n", mib, file_mib, what, f.ms, f.rss_before_mib,
              f.peak_mib, f.peak_mib - f.rss_before_mib);
}

std::vector<int> g_sizes = {64, 512};

int run() {
  std::printf("| database MiB | file MiB | request | ms | RSS before MiB | peak RSS MiB | added MiB |\n");
  std::printf("|---:|---:|---|---:|---:|---:|---:|\n");
  for (const int mib : g_sizes) {
    bench::BenchServer server(api::api_route_groups(), [&](const storage::SqliteStorage& s) { seed(s, mib); });
    const double file_mib = static_cast<double>(std::filesystem::file_size(server.storage().path())) / (1 << 20);
    const Figures made = post(server.port(), "/api/v1/settings/backup-now", "{}");
    if (!made.reply.value("encrypted", false)) throw std::runtime_error("the backup was not encrypted");
    row(mib, file_mib, "backup-now (encrypted)", made);
    const std::string file = std::filesystem::path(made.reply.at("file").get<std::string>()).filename().string();
    const Figures staged = post(server.port(), "/api/v1/settings/backup/restore-from-list",
                                nlohmann::json{{"filename", file}, {"password", kPassword}}.dump());
    row(mib, file_mib, "restore-from-list", staged);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    g_sizes.clear();
    for (int i = 1; i < argc; ++i) {
      const int mib = std::atoi(argv[i]);
      if (mib <= 0) {
        std::fprintf(stderr, "backup_memory_bench: [MiB ...]\n");
        return 1;
      }
      g_sizes.push_back(mib);
    }
  }
  return bench::main_of("backup_memory_bench", run);
}
