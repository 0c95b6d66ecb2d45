#include "storage/pool.h"

#include <malloc.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "core/error.h"
#include "storage/log.h"
#include "storage/sqlite_storage.h"
#include "storage/wait_notice.h"

namespace brevanto::storage {
namespace {

// A cheap check that the connection still answers and carries no open transaction.
// Prepared afresh each time, so a connection that can no longer prepare fails it.
bool passes_check(Connection& conn, bool long_idle) {
  if (conn.in_transaction()) return false;
  if (!long_idle) return true;
  try {
    conn.exec("SELECT 1");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// ---------------------------------------------------------------- Pool

Pool::Pool(std::string path, PoolOptions options) : path_(std::move(path)), options_(options) {}

bool Pool::expired(const Idle& idle, Clock::time_point now) const {
  return now - idle.last_used >= options_.idle_timeout || now - idle.created >= options_.max_lifetime;
}

void Pool::close_expired_locked(Clock::time_point now, std::vector<std::unique_ptr<Connection>>& closed) {
  auto keep = std::stable_partition(idle_.begin(), idle_.end(), [&](const Idle& i) { return !expired(i, now); });
  for (auto it = keep; it != idle_.end(); ++it) closed.push_back(std::move(it->conn));
  open_ -= static_cast<std::size_t>(idle_.end() - keep);
  idle_.erase(keep, idle_.end());
}

PooledConnection Pool::acquire(std::shared_ptr<Pool> self) {
  const auto start = Clock::now();
  const auto deadline = start + options_.acquire_timeout;
  std::optional<Idle> taken;
  std::vector<std::unique_ptr<Connection>> closed;  // closed after the lock is let go
  {
    std::unique_lock lock(mu_);
    close_expired_locked(start, closed);
    const std::uint64_t ticket = next_ticket_++;
    waiting_.push_back(ticket);
    auto servable = [&] { return waiting_.front() == ticket && (!idle_.empty() || open_ < options_.max_connections); };
    while (!servable()) {
      if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && !servable()) {
        waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
        cv_.notify_all();
        throw core::DomainError::storage("pool timed out while waiting for an open connection");
      }
    }
    waiting_.pop_front();
    if (!idle_.empty()) {
      taken.emplace(std::move(idle_.back()));
      idle_.pop_back();
    } else {
      ++open_;
    }
    cv_.notify_all();  // the next caller in line may be served as well
  }
  PooledConnection conn = ready(std::move(taken), std::move(self));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  if (waited > options_.slow_acquire) {
    log()->warn("acquiring a database connection took {} ms", waited.count());
  }
  return conn;
}

std::unique_ptr<Connection> Pool::open_connection() {
  if (watch_.gone()) throw core::DomainError::storage(watch_.refusal());
  auto conn = std::make_unique<Connection>(path_, options_.busy_timeout, options_.statement_cache, &events_, &watch_);
  if (!watch_.remembered()) {
    watch_.remember();
  } else if (!watch_.in_place(conn->handle())) {
    throw core::DomainError::storage(watch_.refusal());
  }
  count_books_changes(*conn, books_generation_);
  conn->exec("PRAGMA journal_size_limit=" + std::to_string(options_.log_limit_bytes));
  return conn;
}

PooledConnection Pool::ready(std::optional<Idle> idle, std::shared_ptr<Pool> self) {
  try {
    const auto now = Clock::now();
    if (idle && !expired(*idle, now) && passes_check(*idle->conn, now - idle->last_used >= options_.check_after_idle)) {
      return PooledConnection(std::move(self), std::move(idle->conn), idle->created);
    }
    idle.reset();  // a stale or broken connection is closed and replaced
    return PooledConnection(std::move(self), open_connection(), Clock::now());
  } catch (...) {
    give_up_slot();
    throw;
  }
}

Connection& Pool::writer() {
  if (writer_ != nullptr && writer_->in_transaction()) {
    // Left so by a rollback that failed: try once more, else start with a new connection.
    try {
      writer_->exec("ROLLBACK");
    } catch (const std::exception&) {
      // judged by the state it leaves, just below
    }
    if (writer_->in_transaction()) writer_.reset();
  }
  if (writer_ == nullptr) {
    auto conn = open_connection();
    // Its commits do not sync the log: the committing thread waits for a sync of the log that
    // the commits made meanwhile share (LogSync), after it has let the next writer in.
    conn->exec("PRAGMA synchronous=NORMAL");
    writer_ = std::move(conn);
  }
  return *writer_;
}

void Pool::checkpoint_if_due() noexcept {
  if (checkpoints_held()) return;  // the flag stays up for the first commit after
  if (events_.take_checkpoint_due()) keeper_.wake();
}

void Pool::release_checkpoints() noexcept {
  --checkpoint_holds_;
  checkpoint_if_due();
}

bool Pool::checkpoints_held() const {
  return checkpoint_holds_.load() > 0 && events_.wal_pages() < kHeldLogPages;
}

std::size_t Pool::waiting() {
  std::lock_guard lock(mu_);
  return waiting_.size();
}

void Pool::give_up_slot() noexcept {
  std::lock_guard lock(mu_);
  --open_;
  cv_.notify_all();
}

void Pool::release(std::unique_ptr<Connection> conn, Clock::time_point created) noexcept {
  const auto now = Clock::now();
  if (conn->in_transaction()) {
    try {
      conn->exec("ROLLBACK");
    } catch (const std::exception&) {
      // checked below: a connection still inside a transaction is closed
    }
    events_.write_ended();
  }
  const bool keep = !conn->in_transaction() && now - created < options_.max_lifetime;
  std::vector<std::unique_ptr<Connection>> closed;
  {
    std::lock_guard lock(mu_);
    if (keep) {
      idle_.push_back(Idle{std::move(conn), created, now});
    } else {
      --open_;
    }
    close_expired_locked(now, closed);
    cv_.notify_all();
  }
  checkpoint_if_due();  // for writes made outside a database transaction
  // A read that held the log may have ended with this connection.
  if (events_.wal_long()) keeper_.wake();
}

// ---------------------------------------------------------------- WriterGate

bool WriterGate::enter(std::chrono::milliseconds limit) { return enter(limit, false); }

bool WriterGate::enter_first(std::chrono::milliseconds limit) { return enter(limit, true); }

bool WriterGate::enter(std::chrono::milliseconds limit, bool first) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mu_);
  const std::uint64_t ticket = next_ticket_++;
  if (first) {
    waiting_.push_front(ticket);
  } else {
    waiting_.push_back(ticket);
  }
  auto my_turn = [&] { return !held_ && waiting_.front() == ticket; };
  std::optional<NoticedWait> noticed;
  if (!my_turn()) noticed.emplace();
  if (!cv_.wait_until(lock, deadline, my_turn)) {
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
    cv_.notify_all();  // the one behind may be first now
    return false;
  }
  waiting_.pop_front();
  held_ = true;
  return true;
}

void WriterGate::enter_or_throw(std::chrono::milliseconds limit) {
  if (!enter(limit)) {
    throw core::DomainError::storage("database is busy: no turn to write within " + std::to_string(limit.count()) +
                                     " ms");
  }
}

void WriterGate::leave() noexcept {
  {
    std::lock_guard lock(mu_);
    held_ = false;
  }
  cv_.notify_all();
}

std::size_t WriterGate::waiting() {
  std::lock_guard lock(mu_);
  return waiting_.size();
}

// ---------------------------------------------------------------- SettingsCache

std::optional<std::optional<std::string>> SettingsCache::find(const std::string& key, std::uint64_t generation) {
  std::lock_guard lock(mu_);
  if (generation != generation_) return std::nullopt;
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void SettingsCache::put(std::string key, std::optional<std::string> value, std::uint64_t generation) {
  std::lock_guard lock(mu_);
  if (generation < generation_) return;  // read before a later change
  if (generation > generation_) {
    values_.clear();
    generation_ = generation;
  }
  values_.insert_or_assign(std::move(key), std::move(value));
}

std::optional<KeptFigure> FigureCache::find(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void FigureCache::put(std::string key, std::int64_t value, std::uint64_t generation) {
  std::lock_guard lock(mu_);
  const auto [it, added] = values_.try_emplace(std::move(key), KeptFigure{value, generation});
  if (!added && it->second.generation <= generation) it->second = {value, generation};
}

std::any FigureCache::find_value(const std::string& key, std::uint64_t generation) {
  std::lock_guard lock(mu_);
  auto it = objects_.find(key);
  if (it == objects_.end() || it->second.generation != generation) return {};
  return it->second.value;
}

void FigureCache::put_value(std::string key, std::any value, std::uint64_t generation) {
  std::lock_guard lock(mu_);
  const auto [it, added] = objects_.try_emplace(std::move(key), KeptAny{value, generation});
  if (!added && it->second.generation <= generation) it->second = {std::move(value), generation};
}

// ---------------------------------------------------------------- FigureRecounts

namespace {

// Frees the pages of the connection's cache that no statement holds, when it goes.
struct ReleaseMemory {
  Connection& conn;
  ~ReleaseMemory() { sqlite3_db_release_memory(conn.handle()); }
};

}  // namespace

void FigureRecounts::ask(std::string key, Recount recount) {
  std::lock_guard lock(mu_);
  const auto waits = [&](const auto& entry) { return entry.first == key; };
  if (std::any_of(waiting_.begin(), waiting_.end(), waits)) return;
  waiting_.emplace_back(std::move(key), std::move(recount));
  if (!thread_.joinable()) thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
  changed_.notify_all();
}

void FigureRecounts::wait_idle() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return waiting_.empty() && !running_; });
}

void FigureRecounts::run(const std::stop_token& stop) {
  // A handle that does not own the pool: the pool stops this thread before it goes, and no
  // connection it lends is out when it does.
  const SqliteStorage storage(std::shared_ptr<Pool>(std::shared_ptr<Pool>(), &pool_));
  std::unique_lock lock(mu_);
  while (changed_.wait(lock, stop, [&] { return !waiting_.empty(); })) {
    auto [key, recount] = std::move(waiting_.front());
    waiting_.pop_front();
    running_ = true;
    lock.unlock();
    try {
      // The recount reads the books through on one connection, whose page cache it fills:
      // emptied before the connection goes back, or the pool would keep a cache full of the
      // books on every connection a recount ever used.
      PooledConnection conn = storage.acquire();
      const ReleaseMemory release{*conn};
      const ConnectionScope scope(storage, *conn);
      recount(storage);
    } catch (const std::exception& e) {
      log()->warn("Recounting '{}' failed: {}", key, e.what());
    }
    // What the recount freed goes back to the system, as after a long request.
    malloc_trim(0);
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }
}

// ---------------------------------------------------------------- PooledConnection

PooledConnection::PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn)
    : PooledConnection(std::move(pool), std::move(conn), std::chrono::steady_clock::now()) {}

PooledConnection::PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn,
                                   std::chrono::steady_clock::time_point created)
    : pool_(std::move(pool)), owned_(std::move(conn)), conn_(owned_.get()), created_(created) {}

PooledConnection PooledConnection::borrow(Connection& conn, std::shared_ptr<const void> holder) {
  PooledConnection borrowed;
  borrowed.conn_ = &conn;
  borrowed.holder_ = std::move(holder);
  return borrowed;
}

PooledConnection::PooledConnection(PooledConnection&& o) noexcept
    : pool_(std::move(o.pool_)),
      owned_(std::move(o.owned_)),
      conn_(o.conn_),
      created_(o.created_),
      holder_(std::move(o.holder_)) {
  o.conn_ = nullptr;
}

PooledConnection::~PooledConnection() {
  if (owned_ != nullptr && pool_ != nullptr) pool_->release(std::move(owned_), created_);
}

// ---------------------------------------------------------------- DbTransaction

DbTransaction::DbTransaction(std::shared_ptr<Pool> pool, std::unique_ptr<ConnectionScope> scope,
                             PooledConnection conn)
    : pool_(std::move(pool)), scope_(std::move(scope)), conn_(std::move(conn)) {}

DbTransaction::DbTransaction(DbTransaction&& o) noexcept
    : pool_(std::move(o.pool_)), scope_(std::move(o.scope_)), conn_(std::move(o.conn_)), open_(o.open_) {
  o.open_ = false;
}

void DbTransaction::end() noexcept {
  open_ = false;
  scope_.reset();  // the writer connection is the next writer's from here on
  pool_->writer_gate().leave();
}

DbTransaction::~DbTransaction() {
  if (!open_) return;
  try {
    conn_->exec("ROLLBACK");
  } catch (const std::exception&) {
    // the pool rolls back again, or closes the connection, when it takes it back
  }
  pool_->write_events().write_ended();
  end();
}

void DbTransaction::commit() {
  if (!open_) throw core::DomainError::storage("no open database transaction to commit");
  conn_->exec("COMMIT");
  LogSync& sync = pool_->log_sync();
  const std::uint64_t commit = sync.committed();
  end();
  pool_->checkpoint_if_due();
  // Only once the log is on disk past the commit does the caller learn it succeeded.
  sync.wait_synced(commit);
}

}  // namespace brevanto::storage
