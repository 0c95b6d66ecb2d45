#pragma once
// A database file that comes from outside the server (a backup, an upload) is data, not code:
// every connection that opens or attaches one runs with trusted_schema off and in defensive
// mode, so the views and triggers inside it can call nothing but harmless functions and cannot
// touch the schema of the connection.

#include <filesystem>

struct sqlite3;

namespace brevanto::backup {

// Turns trusted_schema off and defensive mode on. Throws std::runtime_error with SQLite's message.
void harden_for_outside_data(sqlite3* db);

// A read-only connection to a file that nothing changes while it is open (SQLite's immutable
// mode: no locks, no journal beside it), hardened as above. SQLite opens the file lazily, so
// a file that is no database fails at the first statement, not here.
class OutsideDatabase {
 public:
  // Throws std::runtime_error with SQLite's message.
  explicit OutsideDatabase(const std::filesystem::path& file);
  ~OutsideDatabase();
  OutsideDatabase(const OutsideDatabase&) = delete;
  OutsideDatabase& operator=(const OutsideDatabase&) = delete;

  sqlite3* handle() const { return db_; }
  // SQLite's quick_check answers "ok" and nothing else; a failing check counts as damage.
  bool passes_quick_check() const;

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace brevanto::backup
