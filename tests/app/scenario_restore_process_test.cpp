// A backup's company restored as a scenario by the real server binary, which is ended with
// kill -9 right after each step of the restore in turn (the test build holds it there): the
// next start finds the scenario whole, or removes every row of the half-made one, and the
// company it came from is as it was.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "companies/scenario_tables.h"
#include "server_process.h"
#include "support/http_client.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace brevanto::app {
namespace {
namespace scenario_restore_process_test {

using testing::HttpClient;
using testing::TempDir;
using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kPassword = "restore-secret";

std::vector<std::string> server_env(int port, const fs::path& scratch, std::optional<int> stop = std::nullopt) {
  // The restore's scratch copy of the backup lies in the test's folder, also when the process is killed.
  std::vector<std::string> env{testing::port_env(port), std::string("ADMIN_PASSWORD=") + kPassword,
                               "TMPDIR=" + scratch.string()};
  if (stop) env.push_back("BREVANTO_TEST_STOP=restore_as_scenario:" + std::to_string(*stop));
  return env;
}

// The tables with a company_id column.
const std::string kCompanyTables =
    "SELECT m.name FROM sqlite_master m WHERE m.type = 'table' AND EXISTS "
    "(SELECT 1 FROM pragma_table_info(m.name) p WHERE p.name = 'company_id')";

// Read-only statements on a database file, which a running server may hold.
class FileReader {
 public:
  explicit FileReader(const fs::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_));
    }
  }
  ~FileReader() { sqlite3_close(db_); }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  std::vector<std::string> texts(const std::string& sql) const {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_) + std::string(": ") + sql);
    }
    std::vector<std::string> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      out.emplace_back(text == nullptr ? "" : reinterpret_cast<const char*>(text));
    }
    sqlite3_finalize(stmt);
    return out;
  }
  std::int64_t count(const std::string& sql) const { return std::stoll(texts(sql).at(0)); }

  // The company's rows in every table with a company_id (the companies row under "companies").
  std::map<std::string, std::int64_t> rows_of(const std::string& company) const {
    std::map<std::string, std::int64_t> rows;
    for (const std::string& table : texts(kCompanyTables)) {
      rows[table] = count("SELECT COUNT(*) FROM \"" + table + "\" WHERE company_id = '" + company + "'");
    }
    rows["companies"] = count("SELECT COUNT(*) FROM companies WHERE id = '" + company + "'");
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
};

struct Made {
  fs::path backup;      // holds company "demo"
  std::string session;  // of the administrator, good across restarts
};

// Company "demo" (the demo seed) and a backup that holds it.
Made make_backup(const fs::path& dir, int port) {
  Server server(dir, server_env(port, dir));
  EXPECT_TRUE(server.serving(port)) << server.stderr_text();
  Made made{{}, admin_session(port, kPassword)};
  const testing::HeaderList admin{{"X-Session-Id", made.session}};
  const auto seeded = HttpClient(port).post_json("/api/v1/demo/seed", Json{{"company_id", "demo"}}.dump(), admin);
  EXPECT_EQ(seeded.status, 200) << seeded.body;
  const auto backup = HttpClient(port).post_json("/api/v1/settings/backup-now", "{}", admin);
  EXPECT_EQ(backup.status, 200) << backup.body;
  made.backup = Json::parse(backup.body).value("file", "");
  if (made.backup.is_relative()) made.backup = dir / made.backup;
  return made;
}

TEST(ScenarioRestoreProcess, AKillAfterAnyStepLeavesTheScenarioWholeOrAbsentAfterTheNextStart) {
  TempDir dir;
  const int port = testing::free_loopback_port();
  const Made made = make_backup(dir.path(), port);
  ASSERT_TRUE(fs::is_regular_file(made.backup)) << made.backup;
  const fs::path database = dir.file("data/brevanto.db");
  std::map<std::string, std::int64_t> in_backup;
  for (const auto& [table, rows] : FileReader(made.backup).rows_of("demo")) {
    const auto& copied = companies::SCENARIO_TABLES;
    if (std::find(copied.begin(), copied.end(), table) != copied.end()) in_backup[table] = rows;
  }
  ASSERT_GT(in_backup["transaction_lines"], 0);
  // A finished restore writes its audit row under the parent, which keeps everything else.
  const auto parent_rows = [&] {
    std::map<std::string, std::int64_t> rows = FileReader(database).rows_of("demo");
    rows.erase("audit_log");
    return rows;
  };
  const std::map<std::string, std::int64_t> parent = parent_rows();

  const Json restore{{"filename", made.backup.filename().string()}, {"source_company_id", "demo"}};
  const testing::HeaderList admin{{"X-Session-Id", made.session}};
  std::optional<int> last_step;  // after which the kill found the scenario whole
  for (int stop = 1; stop <= 100 && !last_step; ++stop) {
    SCOPED_TRACE("killed after step " + std::to_string(stop - 1));
    Server server(dir.path(), server_env(port, dir.path(), stop));
    ASSERT_TRUE(server.serving(port)) << server.stderr_text();
    EXPECT_EQ(parent_rows(), parent);
    {
      const FileReader file(database);
      const std::vector<std::string> scenarios = file.texts("SELECT id FROM companies WHERE is_scenario = 1");
      ASSERT_LE(scenarios.size(), 1u);
      EXPECT_EQ(file.count("SELECT COUNT(*) FROM scenario_copies"), 0);
      if (!scenarios.empty()) {
        // Whole: every row of the backup's company, and the scenario listed.
        last_step = stop - 1;
        const std::map<std::string, std::int64_t> rows = file.rows_of(scenarios[0]);
        for (const auto& [table, count] : in_backup) EXPECT_EQ(rows.at(table), count) << table;
        const auto listed = HttpClient(port).get("/api/v1/scenarios?parent_company_id=demo", admin);
        EXPECT_NE(listed.body.find(scenarios[0]), std::string::npos) << listed.body;
        break;
      }
      // Absent: not a row of it anywhere.
      for (const std::string& table : file.texts(kCompanyTables)) {
        EXPECT_EQ(file.count("SELECT COUNT(*) FROM \"" + table +
                             "\" WHERE company_id LIKE 'demo\\_\\_bak\\_%' ESCAPE '\\'"),
                  0)
            << table;
      }
    }
    // The restore, held after this step; its reply never comes.
    std::string answered;  // a reply, which a held restore never gives
    std::thread request([&] {
      try {
        answered = HttpClient(port).post_json("/api/v1/settings/backup/restore-as-scenario", restore.dump(), admin).body;
      } catch (const std::exception&) {
        // the connection ends with the process
      }
    });
    const bool held =
        server.logged(dir.file("brevanto.log"), "Test stop at restore_as_scenario:" + std::to_string(stop) + "\n");
    server.kill();
    request.join();
    ASSERT_TRUE(held) << "the restore did not hold after step " << stop << ": " << answered;
  }
  ASSERT_TRUE(last_step) << "the scenario was never made whole";
  EXPECT_GE(*last_step, 3) << "the restore took fewer steps than it has tables with rows";
}

}  // namespace scenario_restore_process_test
}  // namespace
}  // namespace brevanto::app
