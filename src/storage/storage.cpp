#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "storage/books_figures.h"
#include "storage/pool.h"
#include "storage/sqlite_storage.h"

namespace brevanto::storage {
namespace {

// "sqlite:" (or "sqlite://") followed by the file path; query parameters such as
// "?mode=rwc" are dropped, since the file is always created when missing.
std::string path_from_url(std::string_view url) {
  constexpr std::string_view kScheme = "sqlite:";
  if (url.substr(0, kScheme.size()) != kScheme) {
    throw core::DomainError::storage("invalid database URL: expected \"sqlite:\" followed by a file path");
  }
  std::string_view path = url.substr(kScheme.size());
  if (path.substr(0, 2) == "//") path.remove_prefix(2);
  path = path.substr(0, path.find('?'));
  if (path.empty()) throw core::DomainError::storage("invalid database URL: the file path is missing");
  return std::string(path);
}

}  // namespace

SqliteStorage SqliteStorage::connect(std::string_view url, PoolOptions options) {
  auto pool = std::make_shared<Pool>(path_from_url(url), options);
  // Open one connection now, so that an unusable database is reported here; the keeper of the
  // log starts once the pool has its file.
  pool->acquire(pool);
  pool->log_keeper().start();
  return SqliteStorage(std::move(pool));
}

struct ConnectionScope::Pin {
  Pool* pool;
  Pin* outer;  // a scope of another storage opened earlier on the thread
  std::optional<PooledConnection> conn;  // a connection lent to the scope for its whole life
  // Otherwise the pool's connection that the thread's guards share while any of them lives.
  std::weak_ptr<PooledConnection> shared;
};

namespace {

thread_local ConnectionScope::Pin* tl_pin = nullptr;

ConnectionScope::Pin* pin_of(const Pool* pool) {
  for (ConnectionScope::Pin* pin = tl_pin; pin != nullptr; pin = pin->outer) {
    if (pin->pool == pool) return pin;
  }
  return nullptr;
}

}  // namespace

ConnectionScope::ConnectionScope(const SqliteStorage& storage) {
  if (pin_of(storage.pool_.get()) != nullptr) return;
  pin_ = std::make_unique<Pin>(Pin{storage.pool_.get(), tl_pin, std::nullopt, {}});
  tl_pin = pin_.get();
}

ConnectionScope::ConnectionScope(const SqliteStorage& storage, Connection& conn)
    : pin_(std::make_unique<Pin>(Pin{storage.pool_.get(), tl_pin, PooledConnection::borrow(conn), {}})) {
  tl_pin = pin_.get();
}

ConnectionScope::~ConnectionScope() {
  if (pin_ == nullptr) return;
  // Scopes end in the reverse order they were made; unlink this one wherever it is.
  for (Pin** link = &tl_pin; *link != nullptr; link = &(*link)->outer) {
    if (*link == pin_.get()) {
      *link = pin_->outer;
      break;
    }
  }
}

PooledConnection SqliteStorage::acquire() const {
  ConnectionScope::Pin* pin = pin_of(pool_.get());
  if (pin == nullptr) return pool_->acquire(pool_);
  if (pin->conn) return PooledConnection::borrow(**pin->conn);
  std::shared_ptr<PooledConnection> shared = pin->shared.lock();
  if (shared == nullptr) {
    shared = std::make_shared<PooledConnection>(pool_->acquire(pool_));
    pin->shared = shared;
  }
  // The connection goes back to the pool with the last guard that shares it.
  return PooledConnection::borrow(**shared, shared);
}

DbTransaction SqliteStorage::begin() const {
  if (ConnectionScope::Pin* pin = pin_of(pool_.get()); pin != nullptr && pin->conn && (*pin->conn)->in_transaction()) {
    throw core::DomainError::storage("database is busy: a transaction is already open on this thread");
  }
  // Refused at once rather than after the work, at its commit.
  if (FileWatch& watch = pool_->file_watch(); watch.gone()) throw core::DomainError::storage(watch.refusal());
  pool_->writer_gate().enter_or_throw(pool_->options().write_timeout);
  Connection* writer = nullptr;
  try {
    // Every write runs on the one writer connection, whose page cache stays warm: a
    // connection's cache is dropped whenever another connection has committed.
    writer = &pool_->writer();
    writer->exec("BEGIN IMMEDIATE");
    // Reads of the thread in between run inside the transaction.
    return DbTransaction(pool_, std::make_unique<ConnectionScope>(*this, *writer), PooledConnection::borrow(*writer));
  } catch (...) {
    if (writer != nullptr && writer->in_transaction()) {
      try {
        writer->exec("ROLLBACK");
      } catch (const std::exception&) {
        // the next writer finds the connection still in a transaction and replaces it
      }
    }
    pool_->writer_gate().leave();
    throw;
  }
}

const std::string& SqliteStorage::path() const { return pool_->path(); }

std::uint64_t books_generation(const SqliteStorage& storage) { return storage.pool().books_generation(); }

std::optional<KeptFigure> last_books_figure(const SqliteStorage& storage, const std::string& key) {
  return storage.pool().figure_cache().find(key);
}

void keep_books_figure(const SqliteStorage& storage, std::string key, std::int64_t figure, std::uint64_t generation) {
  // What was read inside an open change of the books is not the books of anyone else yet.
  if (const ConnectionScope::Pin* pin = pin_of(&storage.pool());
      pin != nullptr && pin->conn && books_changed_uncommitted(**pin->conn)) {
    return;
  }
  storage.pool().figure_cache().put(std::move(key), figure, generation);
}

std::any kept_books_any(const SqliteStorage& storage, const std::string& key, std::uint64_t generation) {
  return storage.pool().figure_cache().find_value(key, generation);
}

void keep_books_any(const SqliteStorage& storage, std::string key, std::any value, std::uint64_t generation) {
  if (const ConnectionScope::Pin* pin = pin_of(&storage.pool());
      pin != nullptr && pin->conn && books_changed_uncommitted(**pin->conn)) {
    return;
  }
  storage.pool().figure_cache().put_value(std::move(key), std::move(value), generation);
}

void recount_books_figure(const SqliteStorage& storage, std::string key,
                          std::function<void(const SqliteStorage&)> recount) {
  storage.pool().figure_recounts().ask(std::move(key), std::move(recount));
}

void wait_for_recounts(const SqliteStorage& storage) { storage.pool().figure_recounts().wait_idle(); }

}  // namespace brevanto::storage
