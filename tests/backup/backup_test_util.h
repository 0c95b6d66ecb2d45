#pragma once
// Helpers of the backup tests: rows committed through the live pool, reading database files the
// way a restore would, and encrypted backups made and opened in memory through the streamed
// writer and reader.

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "backup/crypto.h"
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

// The encrypted file of the plaintext; it carries the installation key when one is given.
inline std::string seal_backup(std::string_view plaintext, std::string_view password,
                               const backup::BackupKdfCosts& costs = backup::kBackupWriterCosts,
                               const integrations::MasterKey* installation_key = nullptr) {
  std::size_t at = 0;
  std::string file;
  backup::write_encrypted_backup(
      plaintext.size(),
      [&](char* into, std::size_t n) {
        std::copy_n(plaintext.data() + at, n, into);
        at += n;
      },
      [&](const char* data, std::size_t n) { file.append(data, n); }, password, installation_key, costs);
  return file;
}

// The database in an encrypted file; the key it carries goes to `installation_key` when given.
// Throws BackupFileError as the reader does.
inline std::string open_backup(std::string_view file, std::string_view password,
                               std::optional<integrations::MasterKey>* installation_key = nullptr) {
  std::size_t at = 0;
  std::string plain;
  const auto key = backup::read_encrypted_backup(
      file.size(),
      [&](char* into, std::size_t n) {
        if (at + n > file.size()) throw std::runtime_error("read past the end of the file");
        std::copy_n(file.data() + at, n, into);
        at += n;
      },
      [&](const char* data, std::size_t n) { plain.append(data, n); }, password);
  if (installation_key != nullptr) *installation_key = key;
  return plain;
}

}  // namespace brevanto::testing
