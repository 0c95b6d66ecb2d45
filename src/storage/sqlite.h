#pragma once
// A thin RAII layer over the SQLite C API: connections with a prepared-statement cache,
// statements bound by position (?1, ?2, ...), rows read by column name, and a pool that
// hands out connections in the order callers asked for them.
//
// Every SQLite failure is thrown as core::DomainError::storage carrying SQLite's own
// message (the API frame sorts error replies by that text).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"

struct sqlite3;
struct sqlite3_stmt;

namespace brevanto::storage {

enum class ColumnType { Integer, Float, Text, Blob, Null };

// Bytes bound as a BLOB (a std::string binds as TEXT). Read them back with Row::text.
struct Blob {
  std::string_view bytes;
};

// The column names of one run of a statement, read from SQLite at the first lookup by name:
// the rows of a large scan then find their columns without comparing every name each time.
class ColumnNames {
 public:
  int index_of(sqlite3_stmt* stmt, std::string_view column);  // -1 when missing

 private:
  struct Column {
    std::string name;
    bool shadowed;  // an earlier column has the same name, which a lookup finds instead
  };
  std::vector<Column> columns_;
  bool read_ = false;
  std::size_t next_ = 0;  // where the next search starts: readers mostly go in column order
};

// The current row of a statement; valid until the statement steps again.
class Row {
 public:
  // Without names, every lookup by name asks SQLite for the column names.
  explicit Row(sqlite3_stmt* stmt, ColumnNames* names = nullptr) : stmt_(stmt), names_(names) {}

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
  // The text without a copy; valid until the statement steps again. Empty for NULL.
  std::string_view view_at(int index) const;
  ColumnType type_at(int index) const;
  std::string name_at(int index) const;

 private:
  int index_of(std::string_view column) const;  // -1 when missing
  sqlite3_stmt* stmt_;
  ColumnNames* names_;
};

class Connection;
class FileWatch;

// A prepared statement from a connection's cache; reset and cleared when released.
class Statement {
 public:
  Statement(Connection& conn, sqlite3_stmt* stmt) : conn_(&conn), stmt_(stmt) {}
  ~Statement();
  Statement(Statement&& o) noexcept : conn_(o.conn_), stmt_(o.stmt_), names_(std::move(o.names_)) {
    o.stmt_ = nullptr;
  }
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
  Statement& bind(int index, Blob value);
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
  Row row() const { return Row(stmt_, &names_); }
  // Runs to completion, ignoring any rows.
  void run();

 private:
  Connection* conn_;
  sqlite3_stmt* stmt_;
  mutable ColumnNames names_;  // of this run; a statement taken from the cache reads them again
};

// The pages in the write-ahead log past which it is copied back into the database file (SQLite's
// own default threshold).
inline constexpr int kLongLogPages = 1000;

// What the connections of one pool tell each other about writes.
class WriteEvents {
 public:
  // A write transaction ended (committed or rolled back): wakes connections waiting for the
  // write lock.
  void write_ended();
  // Waits until the next write_ended() or the limit, whichever comes first.
  void wait_for_write_end(std::chrono::milliseconds limit);

  // Set by a commit after which the write-ahead log holds enough pages to be copied back into
  // the database file; taken by whoever asks for that copy.
  void wal_grown(int pages);
  bool take_checkpoint_due() { return checkpoint_due_.exchange(false, std::memory_order_acq_rel); }
  // The pages the write-ahead log held after the last commit, or none once it was started over.
  int wal_pages() const { return wal_pages_.load(std::memory_order_acquire); }
  // Whether those are enough to be copied back.
  bool wal_long() const;
  // The log was started over from its beginning (by the keeper).
  void wal_started_over();
  // How many times the log started over, by the keeper or by SQLite itself (seen at a commit
  // that left fewer pages in it than the one before).
  std::uint64_t log_starts() const { return log_starts_.load(std::memory_order_acquire); }
  // Moves at every commit.
  std::uint64_t commits() const { return commits_.load(std::memory_order_acquire); }

  // Moves at every change to the settings table and again when it is committed or rolled
  // back, so a value cached under an older generation is never trusted.
  std::uint64_t settings_generation() const { return settings_generation_.load(std::memory_order_acquire); }
  void settings_changed() { settings_generation_.fetch_add(1, std::memory_order_acq_rel); }

 private:
  std::mutex mu_;
  std::condition_variable ended_;
  std::uint64_t writes_ended_ = 0;
  std::atomic<std::uint64_t> settings_generation_{0};
  std::atomic<bool> checkpoint_due_{false};
  std::atomic<int> wal_pages_{0};
  std::atomic<std::uint64_t> commits_{0};
  std::atomic<std::uint64_t> log_starts_{0};
};

// How a checkpoint copies the write-ahead log back into the database file (SQLite's modes).
enum class CheckpointMode {
  Passive,  // what no reader still needs; waits for nobody
  Restart,  // all of it, then the log starts over from its beginning; the file keeps its size
  Truncate,  // as Restart, and the file is cut to nothing
};

// What a checkpoint found: the pages in the log, those of them in the database file now, and
// whether readers or writers kept it from finishing.
struct CheckpointResult {
  int log_pages = 0;
  int copied_pages = 0;
  bool busy = false;
};

// What the company triggers of the tenant tables raise for a company id that names no company.
inline constexpr std::string_view kNoSuchCompanyText = "does not reference an existing company";

// One open SQLite connection (WAL, foreign keys on, busy timeout) with its statement cache.
// A connection that finds the database locked waits for a write of this process to end
// (events) rather than in SQLite's own sleeps, up to the busy timeout. With a watch, the file is
// created only when the watch has none remembered yet, every commit is refused once the file has
// gone (every failure then throws the watch's refusal), and damage is reported to it.
class Connection {
 public:
  Connection(const std::string& path, std::chrono::milliseconds busy_timeout, std::size_t cache_size,
             WriteEvents* events = nullptr, FileWatch* watch = nullptr);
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

  // For a lookup of a company by id that found none: throws the storage error of a damaged file
  // when the companies table or one of its indexes fails SQLite's integrity check, so that a
  // damaged page is never taken for an unknown company. A company trigger's refusal is checked
  // so by itself. Misses are rare; a company found costs nothing.
  void confirm_company_miss() const;
  // How many times confirm_company_miss has run in this process, on any connection.
  static std::uint64_t company_miss_checks();

  // Restart and Truncate wait up to `wait` for the readers and writers in their way, whatever
  // the connection's own busy timeout. Throws DomainError::storage on a failure other than busy.
  CheckpointResult checkpoint(CheckpointMode mode, std::chrono::milliseconds wait = {});

  // True when this connection changed the settings table in the transaction it has open.
  bool settings_changed_uncommitted() const { return settings_dirty_; }

 private:
  friend class Statement;
  friend struct ConnectionHooks;
  void release(sqlite3_stmt* stmt);
  [[noreturn]] void fail(int rc, std::string message) const;
  struct Cache;
  struct BusyWait {
    WriteEvents* events = nullptr;
    std::chrono::milliseconds timeout{0};
    std::chrono::steady_clock::time_point since;
  };
  sqlite3* db_ = nullptr;
  std::unique_ptr<Cache> cache_;
  BusyWait busy_;
  FileWatch* watch_ = nullptr;
  bool settings_dirty_ = false;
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
  // How long a database transaction waits in line for the other writers of this process.
  std::chrono::milliseconds write_timeout{30'000};
  std::chrono::milliseconds busy_timeout{5'000};
  std::chrono::milliseconds slow_acquire{2'000};
  // A connection idle for this long is checked with a statement before it is handed out; one
  // handed back a moment ago answered its last statement, and checking it costs every request.
  std::chrono::milliseconds check_after_idle{30'000};
  std::chrono::seconds idle_timeout{600};
  std::chrono::seconds max_lifetime{1'800};
  std::size_t statement_cache = 100;
  // The size the write-ahead log file is cut back to whenever the log starts over, and past
  // which a quiet moment cuts it to nothing.
  std::uint64_t log_limit_bytes = 16u << 20;
  // How long the server goes without a commit before that.
  std::chrono::milliseconds log_quiet_after{2'000};
};

class Pool;

// A connection borrowed from the pool; handed back when the guard is destroyed. A guard made
// by borrow() only refers to a connection someone else holds and hands nothing back; it keeps
// `holder` (that someone) alive for as long as it lives.
class PooledConnection {
 public:
  PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn);
  static PooledConnection borrow(Connection& conn, std::shared_ptr<const void> holder = {});
  ~PooledConnection();
  PooledConnection(PooledConnection&&) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  PooledConnection& operator=(PooledConnection&&) = delete;

  Connection& operator*() const { return *conn_; }
  Connection* operator->() const { return conn_; }

 private:
  friend class Pool;
  PooledConnection() = default;
  // The pool hands a connection out with the time it was opened, for its maximum lifetime.
  PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn,
                   std::chrono::steady_clock::time_point created);
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> owned_;
  Connection* conn_ = nullptr;
  std::chrono::steady_clock::time_point created_;
  std::shared_ptr<const void> holder_;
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

class ConnectionScope;

// A database transaction ("BEGIN IMMEDIATE") on the pool's writer connection: writers of this
// process wait in line for their turn first (the pool's writer gate), so they never meet in
// SQLite's lock. While it is open, every acquire() of the pool on this thread gets its
// connection; conn() is not to be used after the commit. Rolled back when destroyed without
// commit(). Made by SqliteStorage::begin().
//
// commit() lets the next writer in and returns once the log is on disk past the commit (the
// pool's LogSync); when that sync fails it throws, though the commit stands, and so does every
// write after it.
class DbTransaction {
 public:
  ~DbTransaction();
  DbTransaction(DbTransaction&&) noexcept;
  DbTransaction(const DbTransaction&) = delete;
  DbTransaction& operator=(const DbTransaction&) = delete;
  DbTransaction& operator=(DbTransaction&&) = delete;

  Connection& conn() const { return *conn_; }
  void commit();

 private:
  friend class SqliteStorage;
  DbTransaction(std::shared_ptr<Pool> pool, std::unique_ptr<ConnectionScope> scope, PooledConnection conn);
  void end() noexcept;  // lets the next writer in
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<ConnectionScope> scope_;
  PooledConnection conn_;
  bool open_ = true;
};

}  // namespace brevanto::storage
