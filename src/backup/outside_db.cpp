/*
 * Opens a file as a read-only SQLite connection and restricts what its schema may do. The
 * constructor escapes the path into a URI, opens it and hardens the connection before handle() can
 * give it out. One object owns the connection and closes it in its destructor.
 */
#include "backup/outside_db.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace brevanto::backup {
namespace {

// "file:" URI of a path: the characters that a URI gives a meaning of its own are escaped.
std::string file_uri(const std::filesystem::path& file) {
  const std::string path = file.string();
  std::string uri = path.starts_with('/') ? "file://" : "file:";
  for (const char c : path) {
    switch (c) {
      case '%': uri += "%25"; break;
      case '?': uri += "%3f"; break;
      case '#': uri += "%23"; break;
      default: uri += c;
    }
  }
  return uri;
}

}  // namespace

void harden_for_outside_data(sqlite3* db) {
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK ||
      sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
}

OutsideDatabase::OutsideDatabase(const std::filesystem::path& file) {
  const std::string uri = file_uri(file) + "?mode=ro&immutable=1";
  const int rc = sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  try {
    if (rc != SQLITE_OK) throw std::runtime_error(db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    harden_for_outside_data(db_);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the handle is closed here; SQLite can
    // leave one even after a failed open, and closing null does nothing.
    sqlite3_close_v2(db_);
    throw;
  }
}

OutsideDatabase::~OutsideDatabase() { sqlite3_close_v2(db_); }

bool OutsideDatabase::passes_quick_check() const {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &stmt, nullptr) != SQLITE_OK) return false;
  int rows = 0;
  bool ok = true;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    ok = ok && text != nullptr && std::string_view(text) == "ok";
    ++rows;
  }
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE && rows == 1 && ok;
}

}  // namespace brevanto::backup
