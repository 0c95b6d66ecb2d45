#include "app/startup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>

#include "companies/store.h"
#include "env_guard.h"
#include "log_capture.h"
#include "support/temp_dir.h"
#include "app/logging.h"

namespace brevanto::app {
namespace {
namespace startup_test {

using testing::EnvGuard;
using testing::LogCapture;

// A connection of its own on the file that sees every commit of the others: SQLite's
// data_version changes for it whenever another connection has committed a change to the file.
class CommitWatch {
 public:
  explicit CommitWatch(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_));
    }
  }
  ~CommitWatch() { sqlite3_close(db_); }
  CommitWatch(const CommitWatch&) = delete;
  CommitWatch& operator=(const CommitWatch&) = delete;

  std::int64_t data_version() const {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &stmt, nullptr);
    sqlite3_step(stmt);
    const std::int64_t version = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return version;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::int64_t count(const storage::SqliteStorage& storage, const std::string& sql) {
  return storage::query_int(*storage.acquire(), sql);
}

// A new file is brought up to date by its first start, what went missing since is put back by the
// next, and a start on a database that is up to date commits nothing at all.
TEST(Startup, AStartOnAnUpToDateDatabaseWritesNothing) {
  EnvGuard env;
  env.set("ADMIN_PASSWORD", "first-secret");
  env.set("BREVANTO_SINGLE_USER", std::nullopt);
  testing::TempDir dir;
  const DatabaseLocation db{"sqlite:" + dir.file("brevanto.db").string(), dir.file("brevanto.db").string()};
  LogCapture log_lines(log());
  {
    const storage::SqliteStorage storage = prepare_database(db);
    EXPECT_EQ(count(storage, "SELECT COUNT(*) FROM users"), 1);
    companies::ensure_company(storage, "acme", "Acme BV");  // a bare row, without its groups
    storage.acquire()->exec(
        "DELETE FROM bank_profiles WHERE id = 'knab'; DELETE FROM settings WHERE key = 'ocr_languages';"
        "DELETE FROM group_permissions WHERE company_id = 'default' AND permission_key = 'report.view';"
        "UPDATE permissions SET description = 'old' WHERE key = 'report.view';");
  }
  EXPECT_NE(log_lines.text().find("Admin account aangemaakt"), std::string::npos);
  {
    const storage::SqliteStorage storage = prepare_database(db);
    EXPECT_EQ(count(storage, "SELECT COUNT(*) FROM groups WHERE company_id = 'acme' AND is_system = 1"), 5);
    EXPECT_EQ(count(storage, "SELECT COUNT(*) FROM group_permissions WHERE permission_key = 'report.view'"), 15);
    EXPECT_EQ(count(storage, "SELECT COUNT(*) FROM permissions WHERE description = 'old'"), 0);
    EXPECT_EQ(count(storage, "SELECT COUNT(*) FROM bank_profiles"), 10);
    EXPECT_EQ(count(storage, "SELECT COUNT(*) FROM settings WHERE key = 'ocr_languages'"), 1);
  }

  const CommitWatch watch(dir.file("brevanto.db"));
  const std::int64_t before = watch.data_version();
  LogCapture third_start(log());
  const storage::SqliteStorage storage = prepare_database(db);
  EXPECT_EQ(watch.data_version(), before);
  EXPECT_EQ(count(storage, "SELECT COUNT(*) FROM users"), 1);
  const std::string lines = third_start.text();
  EXPECT_NE(lines.find("Database initialized at " + db.url), std::string::npos) << lines;
  EXPECT_EQ(lines.find("Admin account aangemaakt"), std::string::npos) << lines;
}

}  // namespace startup_test
}  // namespace
}  // namespace brevanto::app
