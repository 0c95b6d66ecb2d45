#pragma once
// A thin RAII layer over the SQLite C API: connections with a prepared-statement cache,
// statements bound by position (?1, ?2, ...), rows read by column name, and a pool that
// hands out connections in the order callers asked for them.
//
// Every SQLite failure is thrown as core::DomainError::storage carrying SQLite's own
// message (the API frame sorts error replies by that text).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/date.h"
#include "core/decimal.h"

struct sqlite3;
struct sqlite3_stmt;

namespace brevanto::storage {

enum class ColumnType { Integer, Float, Text, Blob, Null };

// The current row of a statement; valid until the statement steps again.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  bool has(std::string_view column) const;  // the result has a column of that name
  ColumnType type(std::string_view column) const;  // Null also for a missing column
  bool is_null(std::string_view column) const;

  // Required values: throw DomainError::storage when the column is missing or NULL.
  std::string text(std::string_view column) const;
  std::int64_t integer(std::string_view column) const;
  double real(std::string_view column) const;
  // Optional values: absent when the column is missing or NULL.
  std::optional<std::string> opt_text(std::string_view column) const;
  std::optional<std::int64_t> opt_integer(std::string_view column) const;

  // By position (0-based), for "SELECT COUNT(*)"-style queries.
  int column_count() const;
  std::int64_t integer_at(int index) const;
  std::optional<std::string> text_at(int index) const;
  ColumnType type_at(int index) const;
  std::string name_at(int index) const;

 private:
  int index_of(std::string_view column) const;  // -1 when missing
  sqlite3_stmt* stmt_;
};

class Connection;

// A prepared statement from a connection's cache; reset and cleared when released.
class Statement {
 public:
  Statement(Connection& conn, sqlite3_stmt* stmt) : conn_(&conn), stmt_(stmt) {}
  ~Statement();
  Statement(Statement&& o) noexcept : conn_(o.conn_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;

  // Parameters are numbered from 1, as ?1, ?2 ... in the SQL text.
  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, unsigned value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, std::uint64_t value);  // throws when above INT64_MAX
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const core::Decimal& value);  // canonical text
  Statement& bind(int index, const core::Date& value);     // "%Y-%m-%d"
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }
  template <class... Args>
  Statement& bind_all(const Args&... args) {
    int i = 0;
    (bind(++i, args), ...);
    return *this;
  }

  // Steps once: true when a row is available (read it with row()), false when done.
  bool step();
  Row row() const { return Row(stmt_); }
  // Runs to completion, ignoring any rows.
  void run();

 private:
  Connection* conn_;
  sqlite3_stmt* stmt_;
};

// One open SQLite connection (WAL, foreign keys on, busy timeout) with its statement cache.
class Connection {
 public:
  Connection(const std::string& path, std::chrono::milliseconds busy_timeout, std::size_t cache_size);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A cached prepared statement for exactly this SQL text.
  Statement prepare(std::string_view sql);
  // Runs SQL text without parameters (may hold several statements), not cached.
  void exec(std::string_view sql);
  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  bool in_transaction() const;
  sqlite3* handle() const { return db_; }

  [[noreturn]] void throw_error(int rc) const;  // DomainError::storage with SQLite's message

 private:
  friend class Statement;
  void release(sqlite3_stmt* stmt);
  struct Cache;
  sqlite3* db_ = nullptr;
  std::unique_ptr<Cache> cache_;
};

// Runs one statement with its parameters and ignores any rows.
template <class... Args>
void execute(Connection& conn, std::string_view sql, const Args&... args) {
  conn.prepare(sql).bind_all(args...).run();
}

// Calls on_row(const Row&) for every row.
template <class F, class... Args>
void query(Connection& conn, std::string_view sql, F&& on_row, const Args&... args) {
  Statement st = conn.prepare(sql);
  st.bind_all(args...);
  while (st.step()) on_row(st.row());
}

// The first column of the first row as an integer (COUNT(*) and the like); 0 when no row.
template <class... Args>
std::int64_t query_int(Connection& conn, std::string_view sql, const Args&... args) {
  Statement st = conn.prepare(sql);
  st.bind_all(args...);
  return st.step() ? st.row().integer_at(0) : 0;
}

struct PoolOptions {
  std::size_t max_connections = 5;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds busy_timeout{5'000};
  std::chrono::milliseconds slow_acquire{2'000};
  std::chrono::seconds idle_timeout{600};
  std::chrono::seconds max_lifetime{1'800};
  std::size_t statement_cache = 100;
};

class Pool;

// A connection borrowed from the pool; handed back when the guard is destroyed.
class PooledConnection {
 public:
  PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn);
  ~PooledConnection();
  PooledConnection(PooledConnection&&) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  PooledConnection& operator=(PooledConnection&&) = delete;

  Connection& operator*() const { return *conn_; }
  Connection* operator->() const { return conn_.get(); }

 private:
  friend class Pool;
  // The pool hands a connection out with the time it was opened, for its maximum lifetime.
  PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn,
                   std::chrono::steady_clock::time_point created);
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> conn_;
  std::chrono::steady_clock::time_point created_;
};

// A savepoint inside a transaction that is already open: released by release(), rolled back
// to (taking back only its own writes) when destroyed without release().
class Savepoint {
 public:
  explicit Savepoint(Connection& conn);
  ~Savepoint();
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;

  void release();

 private:
  Connection& conn_;
  bool open_ = true;
};

// A database transaction on one pooled connection ("BEGIN IMMEDIATE", so writers queue on
// the busy timeout at the start rather than failing on a lock upgrade later). Rolled back
// when destroyed without commit().
class DbTransaction {
 public:
  explicit DbTransaction(PooledConnection conn);
  ~DbTransaction();
  DbTransaction(DbTransaction&&) noexcept;
  DbTransaction(const DbTransaction&) = delete;
  DbTransaction& operator=(const DbTransaction&) = delete;
  DbTransaction& operator=(DbTransaction&&) = delete;

  Connection& conn() const { return *conn_; }
  void commit();

 private:
  PooledConnection conn_;
  bool open_ = true;
};

}  // namespace brevanto::storage
