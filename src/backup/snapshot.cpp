/*
 * Writes a copy of a database to a target path with VACUUM INTO, over a connection of its own, and
 * throws std::runtime_error with SQLite's message when a step fails.
 */
#include "backup/snapshot.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace brevanto::backup {
namespace fs = std::filesystem;
namespace {

constexpr int kBusyTimeoutMs = 5000;

}  // namespace

void snapshot_database(const fs::path& database, const fs::path& target) {
  sqlite3* raw = nullptr;
  // Without the CREATE flag a missing database is an error instead of a new empty file.
  const int rc = sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  // Owned before rc is checked, since a failed open can still leave a handle to close.
  std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> db(raw, sqlite3_close_v2);
  if (rc != SQLITE_OK) throw std::runtime_error(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc));
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  sqlite3_stmt* raw_stmt = nullptr;
  if (sqlite3_prepare_v2(db.get(), "VACUUM INTO ?1", -1, &raw_stmt, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db.get()));
  }
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw_stmt, sqlite3_finalize);
  const std::string target_text = target.string();
  sqlite3_bind_text(stmt.get(), 1, target_text.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(stmt.get()) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db.get()));
}

}  // namespace brevanto::backup
