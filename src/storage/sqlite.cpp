#include "storage/sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <limits>
#include <list>
#include <unordered_map>

#include "core/error.h"
#include "storage/file_watch.h"
#include "storage/pool.h"

namespace brevanto::storage {
namespace {

using core::DomainError;

ColumnType to_column_type(int t) {
  switch (t) {
    case SQLITE_INTEGER:
      return ColumnType::Integer;
    case SQLITE_FLOAT:
      return ColumnType::Float;
    case SQLITE_TEXT:
      return ColumnType::Text;
    case SQLITE_BLOB:
      return ColumnType::Blob;
    default:
      return ColumnType::Null;
  }
}

std::string column_text(sqlite3_stmt* stmt, int index) {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
  return data == nullptr ? std::string()
                         : std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)));
}

// True when only blanks and ';' follow the first statement of a prepared text.
bool only_separators(std::string_view rest) { return rest.find_first_not_of(" \t\r\n;") == std::string_view::npos; }

}  // namespace

// ---------------------------------------------------------------- Row

int ColumnNames::index_of(sqlite3_stmt* stmt, std::string_view column) {
  if (!read_) {
    const int count = sqlite3_column_count(stmt);
    columns_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const char* name = sqlite3_column_name(stmt, i);
      const bool shadowed = name == nullptr || std::any_of(columns_.begin(), columns_.end(),
                                                           [&](const Column& c) { return c.name == name; });
      columns_.push_back({name == nullptr ? std::string() : std::string(name), shadowed});
    }
    read_ = true;
  }
  const std::size_t n = columns_.size();
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (next_ + k) % n;
    if (!columns_[i].shadowed && columns_[i].name == column) {
      next_ = i + 1 == n ? 0 : i + 1;
      return static_cast<int>(i);
    }
  }
  return -1;
}

int Row::index_of(std::string_view column) const {
  if (names_ != nullptr) return names_->index_of(stmt_, column);
  const int n = sqlite3_column_count(stmt_);
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(stmt_, i);
    if (name != nullptr && column == name) return i;
  }
  return -1;
}

bool Row::has(std::string_view column) const { return index_of(column) >= 0; }

ColumnType Row::type(std::string_view column) const {
  const int i = index_of(column);
  return i < 0 ? ColumnType::Null : to_column_type(sqlite3_column_type(stmt_, i));
}

bool Row::is_null(std::string_view column) const { return type(column) == ColumnType::Null; }

namespace {

// The index of a required column: throws when the column is missing or NULL.
int required_index(sqlite3_stmt* stmt, int index, std::string_view column) {
  if (index < 0) throw DomainError::storage("no column named '" + std::string(column) + "' in the result");
  if (sqlite3_column_type(stmt, index) == SQLITE_NULL) {
    throw DomainError::storage("unexpected NULL in column '" + std::string(column) + "'");
  }
  return index;
}

}  // namespace

std::string Row::text(std::string_view column) const {
  return column_text(stmt_, required_index(stmt_, index_of(column), column));
}

std::int64_t Row::integer(std::string_view column) const {
  return sqlite3_column_int64(stmt_, required_index(stmt_, index_of(column), column));
}

double Row::real(std::string_view column) const {
  return sqlite3_column_double(stmt_, required_index(stmt_, index_of(column), column));
}

std::optional<std::string> Row::opt_text(std::string_view column) const {
  const int i = index_of(column);
  if (i < 0 || sqlite3_column_type(stmt_, i) == SQLITE_NULL) return std::nullopt;
  return column_text(stmt_, i);
}

std::optional<std::int64_t> Row::opt_integer(std::string_view column) const {
  const int i = index_of(column);
  if (i < 0 || sqlite3_column_type(stmt_, i) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(stmt_, i);
}

int Row::column_count() const { return sqlite3_column_count(stmt_); }

namespace {

int checked_position(sqlite3_stmt* stmt, int index) {
  if (index < 0 || index >= sqlite3_column_count(stmt)) {
    throw DomainError::storage("no column at position " + std::to_string(index) + " in the result");
  }
  return index;
}

}  // namespace

// NULL reads as 0, so "SELECT MAX(...)" over no rows needs no special case.
std::int64_t Row::integer_at(int index) const { return sqlite3_column_int64(stmt_, checked_position(stmt_, index)); }

std::optional<std::string> Row::text_at(int index) const {
  const int i = checked_position(stmt_, index);
  if (sqlite3_column_type(stmt_, i) == SQLITE_NULL) return std::nullopt;
  return column_text(stmt_, i);
}

std::string_view Row::view_at(int index) const {
  const int i = checked_position(stmt_, index);
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  return data == nullptr ? std::string_view()
                         : std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
}

ColumnType Row::type_at(int index) const {
  return to_column_type(sqlite3_column_type(stmt_, checked_position(stmt_, index)));
}

std::string Row::name_at(int index) const {
  const char* name = sqlite3_column_name(stmt_, checked_position(stmt_, index));
  return name == nullptr ? std::string() : std::string(name);
}

// ---------------------------------------------------------------- Statement

Statement::~Statement() {
  if (stmt_ != nullptr) conn_->release(stmt_);
}

namespace {

void check_bind(Connection& conn, int rc) {
  if (rc != SQLITE_OK) conn.throw_error(rc);
}

}  // namespace

Statement& Statement::bind(int index, std::nullptr_t) {
  check_bind(*conn_, sqlite3_bind_null(stmt_, index));
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  check_bind(*conn_, sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::uint64_t value) {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw DomainError::storage("integer " + std::to_string(value) + " is too large for the database");
  }
  return bind(index, static_cast<std::int64_t>(value));
}

Statement& Statement::bind(int index, double value) {
  check_bind(*conn_, sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  check_bind(*conn_, sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, Blob value) {
  // A null pointer would bind NULL; an empty blob is still a value.
  const char* data = value.bytes.data() != nullptr ? value.bytes.data() : "";
  check_bind(*conn_, sqlite3_bind_blob64(stmt_, index, data, value.bytes.size(), SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bind(int index, const core::Decimal& value) { return bind(index, value.to_string()); }

Statement& Statement::bind(int index, const core::Date& value) { return bind(index, value.to_string()); }

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  conn_->throw_error(rc);
}

void Statement::run() {
  while (step()) {
  }
}

// ---------------------------------------------------------------- Connection

// Idle prepared statements by SQL text, most recently used first; statements handed out
// are not in it and come back through release().
struct Connection::Cache {
  using Entry = std::pair<std::string, sqlite3_stmt*>;
  std::size_t capacity = 0;
  std::list<Entry> idle;
  std::unordered_map<std::string_view, std::list<Entry>::iterator> by_sql;
  std::unordered_map<sqlite3_stmt*, std::string> lent;
  // Changes to the books: counted in the pool's generation, and whether the open transaction
  // holds some.
  std::atomic<std::uint64_t>* books_generation = nullptr;
  bool books_dirty = false;

  sqlite3_stmt* take(std::string_view sql) {
    auto it = by_sql.find(sql);
    if (it == by_sql.end()) return nullptr;
    auto entry = it->second;
    by_sql.erase(it);
    sqlite3_stmt* stmt = entry->second;
    lent.emplace(stmt, std::move(entry->first));
    idle.erase(entry);
    return stmt;
  }

  void put(sqlite3_stmt* stmt) {
    auto node = lent.extract(stmt);
    // Unknown statements and second copies of one SQL text (a query nested in another)
    // are not kept.
    if (node.empty() || capacity == 0 || by_sql.count(node.mapped()) > 0) {
      sqlite3_finalize(stmt);
      return;
    }
    idle.emplace_front(std::move(node.mapped()), stmt);
    by_sql.emplace(idle.front().first, idle.begin());
    while (idle.size() > capacity) {
      by_sql.erase(idle.back().first);
      sqlite3_finalize(idle.back().second);
      idle.pop_back();
    }
  }

  void finalize_all() {
    by_sql.clear();
    for (auto& [sql, stmt] : idle) sqlite3_finalize(stmt);
    idle.clear();
    for (auto& [stmt, sql] : lent) sqlite3_finalize(stmt);
    lent.clear();
  }

  ~Cache() { finalize_all(); }
};

// ---------------------------------------------------------------- WriteEvents

void WriteEvents::write_ended() {
  {
    std::lock_guard lock(mu_);
    ++writes_ended_;
  }
  ended_.notify_all();
}

void WriteEvents::wal_grown(int pages) {
  commits_.fetch_add(1, std::memory_order_acq_rel);
  // A log only grows until it starts over.
  if (wal_pages_.exchange(pages, std::memory_order_acq_rel) > pages) {
    log_starts_.fetch_add(1, std::memory_order_acq_rel);
  }
  if (pages >= kLongLogPages) checkpoint_due_.store(true, std::memory_order_release);
}

void WriteEvents::wal_started_over() {
  wal_pages_.store(0, std::memory_order_release);
  log_starts_.fetch_add(1, std::memory_order_acq_rel);
}

bool WriteEvents::wal_long() const { return wal_pages() >= kLongLogPages; }

void WriteEvents::wait_for_write_end(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  const std::uint64_t seen = writes_ended_;
  ended_.wait_for(lock, limit, [&] { return writes_ended_ != seen; });
}

// ---------------------------------------------------------------- Connection

namespace {

// Page cache per connection and the window of the file read through memory mapping: a
// balance report reads the whole covering index of a year's lines, which the default 2 MiB
// cache would read from the file again on every report.
constexpr std::string_view kPragmaCacheSize = "PRAGMA cache_size=-16384";  // 16 MiB
constexpr std::string_view kPragmaMmapSize = "PRAGMA mmap_size=0";
// The longest a locked connection waits for a write of this process to end before it tries
// again: the lock may also be held by another process, which sends no signal.
constexpr std::chrono::milliseconds kBusyPoll{10};

}  // namespace

// The SQLite callbacks of a connection.
struct ConnectionHooks {
  static int busy(void* arg, int attempts) {
    auto* wait = static_cast<Connection::BusyWait*>(arg);
    const auto now = std::chrono::steady_clock::now();
    if (attempts == 0) wait->since = now;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - wait->since);
    if (waited >= wait->timeout) return 0;
    wait->events->wait_for_write_end(std::min(kBusyPoll, wait->timeout - waited));
    return 1;
  }

  // Called after a commit, with the write lock already let go. The copy of the log back into
  // the database file is left to the pool, which makes it after the writer gate is open again
  // (it replaces SQLite's own copy at the commit).
  static int committed(void* arg, sqlite3*, const char*, int wal_pages) {
    auto* conn = static_cast<Connection*>(arg);
    conn->busy_.events->wal_grown(wal_pages);
    if (conn->settings_dirty_) {
      conn->settings_dirty_ = false;
      conn->busy_.events->settings_changed();
    }
    books_ended(*conn);
    conn->busy_.events->write_ended();
    return SQLITE_OK;
  }

  // Called before a commit: a file removed or replaced under the server would take the commit
  // and lose it at the next start, so the commit becomes a rollback.
  static int committing(void* arg) {
    auto* conn = static_cast<Connection*>(arg);
    return conn->watch_->in_place(conn->db_) ? 0 : 1;
  }

  static void rolled_back(void* arg) {
    auto* conn = static_cast<Connection*>(arg);
    if (conn->settings_dirty_) {
      conn->settings_dirty_ = false;
      conn->busy_.events->settings_changed();
    }
    books_ended(*conn);
  }

  // Every row that any statement changes, those of triggers and cascades included: the one
  // place that sees each write to the settings and to the books, whichever road it came by.
  static void row_changed(void* arg, int, const char*, const char* table, sqlite3_int64) {
    auto* conn = static_cast<Connection*>(arg);
    const std::string_view name(table);
    if (name == "settings") {
      conn->settings_dirty_ = true;
      conn->busy_.events->settings_changed();
    } else if (conn->cache_->books_generation != nullptr && is_books_table(name)) {
      conn->cache_->books_dirty = true;
      conn->cache_->books_generation->fetch_add(1, std::memory_order_acq_rel);
    }
  }

  // The end of a transaction that changed the books moves their generation once more.
  static void books_ended(Connection& conn) {
    if (!conn.cache_->books_dirty) return;
    conn.cache_->books_dirty = false;
    conn.cache_->books_generation->fetch_add(1, std::memory_order_acq_rel);
  }

  static void count_books(Connection& conn, std::atomic<std::uint64_t>& generation) {
    conn.cache_->books_generation = &generation;
  }
  static bool books_dirty(const Connection& conn) { return conn.cache_->books_dirty; }

  static void install(Connection& conn, WriteEvents* events, std::chrono::milliseconds busy_timeout) {
    if (conn.watch_ != nullptr) sqlite3_commit_hook(conn.db_, &committing, &conn);
    conn.busy_ = Connection::BusyWait{events, busy_timeout, {}};
    install_busy_wait(conn);
    if (events == nullptr) return;
    sqlite3_wal_hook(conn.db_, &committed, &conn);
    sqlite3_rollback_hook(conn.db_, &rolled_back, &conn);
    sqlite3_update_hook(conn.db_, &row_changed, &conn);
  }

  static void install_busy_wait(Connection& conn) {
    if (conn.busy_.events == nullptr) {
      sqlite3_busy_timeout(conn.db_, static_cast<int>(conn.busy_.timeout.count()));
    } else {
      sqlite3_busy_handler(conn.db_, &busy, &conn.busy_);
    }
  }
};

bool is_books_table(std::string_view table) {
  static constexpr std::string_view kTables[] = {"transactions",      "transaction_lines", "ledger_accounts",
                                                  "vat_codes",         "vat_return_status", "anomaly_dismissals"};
  return std::find(std::begin(kTables), std::end(kTables), table) != std::end(kTables);
}

void count_books_changes(Connection& conn, std::atomic<std::uint64_t>& generation) {
  ConnectionHooks::count_books(conn, generation);
}

bool books_changed_uncommitted(const Connection& conn) { return ConnectionHooks::books_dirty(conn); }

Connection::Connection(const std::string& path, std::chrono::milliseconds busy_timeout, std::size_t cache_size,
                       WriteEvents* events, FileWatch* watch)
    : cache_(std::make_unique<Cache>()), watch_(watch) {
  cache_->capacity = cache_size;
  // Create the file when missing, never its folder, and never again once the pool has its file:
  // a new empty file in its place would be taken for the books. No URI interpretation of the path.
  const bool create = watch == nullptr || !watch->remembered();
  const int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    if (watch_ != nullptr && !watch_->in_place(nullptr)) throw DomainError::storage(watch_->refusal());
    throw DomainError::storage(message);
  }
  try {
    ConnectionHooks::install(*this, events, busy_timeout);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA foreign_keys=ON");
    // Statement journals (company triggers, foreign keys) stay in memory, not in temp files.
    exec("PRAGMA temp_store=MEMORY");
    exec(kPragmaCacheSize);
    exec(kPragmaMmapSize);
    // Damaged pages are found as they are read, rather than read as pages that hold nothing: a
    // damaged index would otherwise answer "no such row" (a booking refused for its company).
    exec("PRAGMA cell_size_check=ON");
  } catch (...) {
    sqlite3_close_v2(db_);  // nothing prepared yet; the cache goes after it
    throw;
  }
}

Connection::~Connection() {
  // Closing rolls back a transaction still open (a rollback that failed leaves one), and the
  // rollback hook reads the cache: the statements go first, so the close is not deferred to
  // the last of them, and the cache itself goes after the close.
  cache_->finalize_all();
  sqlite3_close_v2(db_);
}

Statement Connection::prepare(std::string_view sql) {
  if (sqlite3_stmt* cached = cache_->take(sql)) return Statement(*this, cached);
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc =
      sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK) throw_error(rc);
  const std::size_t used = tail == nullptr ? sql.size() : static_cast<std::size_t>(tail - sql.data());
  if (stmt == nullptr || !only_separators(sql.substr(used))) {
    sqlite3_finalize(stmt);
    throw DomainError::storage(stmt == nullptr ? "empty SQL statement" : "more than one SQL statement in one prepare");
  }
  cache_->lent.emplace(stmt, std::string(sql));
  return Statement(*this, stmt);
}

void Connection::release(sqlite3_stmt* stmt) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  cache_->put(stmt);
}

void Connection::exec(std::string_view sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &error);
  if (rc == SQLITE_OK) return;
  std::string message = error != nullptr ? error : sqlite3_errstr(rc);
  sqlite3_free(error);
  fail(rc, std::move(message));
}

CheckpointResult Connection::checkpoint(CheckpointMode mode, std::chrono::milliseconds wait) {
  const int sqlite_mode = mode == CheckpointMode::Passive   ? SQLITE_CHECKPOINT_PASSIVE
                          : mode == CheckpointMode::Restart ? SQLITE_CHECKPOINT_RESTART
                                                            : SQLITE_CHECKPOINT_TRUNCATE;
  // A passive checkpoint never waits; the others wait in the busy handler, here a plain one
  // with the caller's limit.
  if (mode != CheckpointMode::Passive) sqlite3_busy_timeout(db_, static_cast<int>(wait.count()));
  CheckpointResult result;
  const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, sqlite_mode, &result.log_pages, &result.copied_pages);
  if (mode != CheckpointMode::Passive) ConnectionHooks::install_busy_wait(*this);
  result.busy = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
  if (rc != SQLITE_OK && !result.busy) throw_error(rc);
  return result;
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

void Connection::throw_error(int rc) const {
  // The connection's message is SQLite's own text ("UNIQUE constraint failed: ...", a
  // trigger's RAISE text); fall back to the code's text when the connection holds none.
  const bool has_message = db_ != nullptr && sqlite3_errcode(db_) != SQLITE_OK;
  fail(rc, has_message ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
}

namespace {

bool is_damage(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The first finding of SQLite's integrity check of the companies table and its indexes, or none
// when it answers "ok". A check stopped by damaged pages is a finding; one stopped otherwise
// tells nothing. Run on the handle itself, so that a failure being reported stays the one.
std::optional<std::string> companies_finding(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(companies)", -1, &stmt, nullptr);
  std::optional<std::string> finding;
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      std::string first = text != nullptr ? reinterpret_cast<const char*>(text) : "";
      if (first != "ok") {
        std::replace(first.begin(), first.end(), '\n', ' ');  // one line in the log
        finding = std::move(first);
      }
    }
  }
  if (!finding && is_damage(rc)) finding = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return finding;
}

// SQLite's own text for damaged pages, which the API answers as a damaged database.
std::string damaged_companies_text(const std::string& finding) {
  return "database disk image is malformed (companies: " + finding + ")";
}

// Counted for the tests, which hold a request to one check however many ids it misses.
std::atomic<std::uint64_t> g_company_miss_checks{0};

}  // namespace

std::uint64_t Connection::company_miss_checks() { return g_company_miss_checks.load(std::memory_order_relaxed); }

void Connection::confirm_company_miss() const {
  g_company_miss_checks.fetch_add(1, std::memory_order_relaxed);
  if (auto finding = companies_finding(db_)) fail(SQLITE_CORRUPT, damaged_companies_text(*finding));
}

void Connection::fail(int rc, std::string message) const {
  if (watch_ != nullptr && watch_->gone()) throw DomainError::storage(watch_->refusal());
  // A company trigger that found no company may have looked through a damaged index.
  if ((rc & 0xff) == SQLITE_CONSTRAINT && message.find(kNoSuchCompanyText) != std::string::npos) {
    if (auto finding = companies_finding(db_)) {
      rc = SQLITE_CORRUPT;
      message = damaged_companies_text(*finding);
    }
  }
  if (watch_ != nullptr && is_damage(rc)) watch_->report_damage(message);
  throw DomainError::storage(std::move(message));
}

Savepoint::Savepoint(Connection& conn) : conn_(conn) { conn_.exec("SAVEPOINT unit"); }

Savepoint::~Savepoint() {
  if (!open_) return;
  try {
    conn_.exec("ROLLBACK TO unit; RELEASE unit");
  } catch (...) {
    // The failure that brought us here is the one worth reporting.
  }
}

void Savepoint::release() {
  conn_.exec("RELEASE unit");
  open_ = false;
}

}  // namespace brevanto::storage
