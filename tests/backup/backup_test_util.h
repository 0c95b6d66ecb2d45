#pragma once
// Helpers of the backup tests: rows committed through the live pool, and reading database
// files the way a restore would.

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::testing {

// Commits one settings row of company "default" through the pool; in WAL mode it stays in
// the "-wal" file until a checkpoint.
inline void commit_marker(const storage::SqliteStorage& storage, const std::string& key, const std::string& value) {
  auto conn = storage.acquire();
  storage::execute(*conn, "INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('default', ?1, ?2)", key,
                   value);
}

// The marker's value in the database file alone (no other connection, no write-ahead log
// beside it unless the file has one of its own).
inline std::optional<std::string> marker_in_file(const std::filesystem::path& file, const std::string& key) {
  sqlite3* db = nullptr;
  std::optional<std::string> value;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE company_id = 'default' AND key = ?1", -1, &st,
                           nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return value;
}

inline std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

inline std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

}  // namespace brevanto::testing
