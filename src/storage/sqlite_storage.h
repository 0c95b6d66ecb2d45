#pragma once
// SqliteStorage: the handle on the one database file. Copies are cheap and share the pool.
// The subsystems' stores are free functions over it; a store operation that writes several
// rows takes an optional DbTransaction* so that a caller can run it inside a database
// transaction it already holds (claim an item, then post it, as one unit), and with nullptr
// runs it in a transaction of its own (with_transaction below).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/types.h"
#include "storage/sqlite.h"

namespace brevanto::storage {

// Statements by the names of their constants, as a store hands them to the tests of their plans.
using NamedStatements = std::map<std::string_view, std::string_view>;

class SqliteStorage {
 public:
  friend class ConnectionScope;
  // url: "sqlite:" followed by the file path. Creates a missing file (never a folder),
  // opens one connection at once so an unusable database is reported here.
  static SqliteStorage connect(std::string_view url, PoolOptions options = {});

  // The thread's connection while a ConnectionScope or a DbTransaction of this storage is
  // open on it (see ConnectionScope), else a connection of its own from the pool.
  PooledConnection acquire() const;
  // Waits for the writers before it (up to the write timeout), then BEGIN IMMEDIATE on the
  // pool's writer connection. Throws DomainError::storage "database is busy: ..." when the turn
  // does not come, and when the thread already has a transaction open on this storage.
  DbTransaction begin() const;
  const std::string& path() const;
  // The pool itself, for the storage layer's own files.
  Pool& pool() const { return *pool_; }

  // Runs the migration scripts not yet done (migrate.h), then checks the company triggers, and
  // gathers statistics when a script ran. Never throws. True when every statement succeeded or
  // had already done its work; only then is the database marked with newest_migration_number().
  bool migrate() const;
  // Logs rows whose company_id names no company and returns how many there are. Such rows can
  // only be left by a company row that went, so only the ids that the companies' triggers
  // keep in removed_companies are looked for: an up-to-date file with no company removed costs
  // one statement. Never throws (a failing count counts as none), changes nothing.
  std::uint64_t check_company_integrity() const;

 private:
  friend class FigureRecounts;  // hands its recounts a storage over the pool it belongs to
  explicit SqliteStorage(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
  std::shared_ptr<Pool> pool_;
};

// Lets the thread's reads share one connection of the storage: an acquire() while another
// guard of the thread is alive gets that guard's connection, so nested reads never wait for a
// second one. The connection is taken from the pool at a read and handed back when the last
// guard sharing it ends: the thread holds none while it does other work (reads an upload,
// waits for a child or an outside service), and a slow request cannot stall the others.
// Scopes nest (the outer one counts); a scope is ended on the thread that made it.
class ConnectionScope {
 public:
  explicit ConnectionScope(const SqliteStorage& storage);
  // Lends conn to the thread, over any scope already open, until it ends: every acquire() in
  // between uses it.
  ConnectionScope(const SqliteStorage& storage, Connection& conn);
  ~ConnectionScope();
  ConnectionScope(const ConnectionScope&) = delete;
  ConnectionScope& operator=(const ConnectionScope&) = delete;

  struct Pin;

 private:
  std::unique_ptr<Pin> pin_;  // null in a nested scope
};

// Runs fn(Connection&) as one unit: inside a savepoint of the caller's transaction when
// given (a failure takes back fn's writes only, the caller's stay), else inside a new
// transaction that is committed when fn returns.
template <class F>
auto with_transaction(const SqliteStorage& storage, DbTransaction* db, F&& fn) {
  auto in_unit = [&](Connection& conn, auto& unit, auto finish) {
    if constexpr (std::is_void_v<decltype(fn(conn))>) {
      fn(conn);
      finish(unit);
    } else {
      auto result = fn(conn);
      finish(unit);
      return result;
    }
  };
  if (db != nullptr) {
    Savepoint savepoint(db->conn());
    return in_unit(db->conn(), savepoint, [](Savepoint& s) { s.release(); });
  }
  DbTransaction own = storage.begin();
  return in_unit(own.conn(), own, [](DbTransaction& t) { t.commit(); });
}

// The company-scoped tables whose company trigger migrate() checks and whose rows the
// start-up scans for orphans.
extern const std::vector<std::string_view> TENANT_TABLES;

// Settings: the company's value, else company "default"'s, else the caller's default.
std::string get_setting(const SqliteStorage& storage, const std::string& company_id, const std::string& key,
                        const std::string& default_value);
// The name a company goes by in texts for people: its own setting "company_name" when set,
// else the name in its companies row, else its id.
std::string company_display_name(const SqliteStorage& storage, const std::string& company_id);
// Writes the company's value on the caller's connection (so that several writes can share one
// transaction): a row that exists keeps its description, a new row gets the empty one.
void set_setting(Connection& conn, const std::string& company_id, const std::string& key, const std::string& value);


}  // namespace brevanto::storage
