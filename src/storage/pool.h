#pragma once
// The connection pool behind SqliteStorage. Callers waiting for a connection are served
// in the order they asked; connections are opened on demand, checked before they are
// handed out when they sat idle for a while, and closed when idle or old. The pool also
// holds what its connections share: the writer gate, the write events, the keeper of the
// write-ahead log, the settings cache and the figures kept from the books with the thread that
// recounts them.

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "storage/books_figures.h"
#include "storage/file_watch.h"
#include "storage/log_keeper.h"
#include "storage/log_sync.h"
#include "storage/sqlite.h"

namespace brevanto::storage {

class Pool;
class SqliteStorage;

// Lets the writers of one pool in one at a time, in the order they came. A writer that has to
// wait tells its thread's WaitNotice while it does.
class WriterGate {
 public:
  // False when the turn did not come within the limit.
  bool enter(std::chrono::milliseconds limit);
  // The same ahead of every writer in line: for a turn that is short and must not come late
  // (the log keeper's, whose copy of the log is only as recent as the moment it asked).
  bool enter_first(std::chrono::milliseconds limit);
  // Enters, or throws DomainError::storage "database is busy: ..." when the turn did not come.
  void enter_or_throw(std::chrono::milliseconds limit);
  void leave() noexcept;
  std::size_t waiting();  // writers in line

 private:
  bool enter(std::chrono::milliseconds limit, bool first);

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::uint64_t> waiting_;
  std::uint64_t next_ticket_ = 0;
  bool held_ = false;
};

// Settings values by company and key (absent when no row), trusted only under the settings
// generation they were read in.
class SettingsCache {
 public:
  std::optional<std::optional<std::string>> find(const std::string& key, std::uint64_t generation);
  void put(std::string key, std::optional<std::string> value, std::uint64_t generation);

 private:
  std::mutex mu_;
  std::uint64_t generation_ = 0;
  std::unordered_map<std::string, std::optional<std::string>> values_;
};

// The tables of the books that kept figures are derived from: the bookings and their lines, the
// chart, the VAT codes and filings, and the anomaly dismissals.
bool is_books_table(std::string_view table);
// Lets the connection count its changes to the books in generation: at every row it changes,
// and once more when the transaction that changed them ends.
void count_books_changes(Connection& conn, std::atomic<std::uint64_t>& generation);
// True when the connection changed the books in the transaction it has open.
bool books_changed_uncommitted(const Connection& conn);

// Figures derived from the books by key, each with the books generation it was computed in.
class FigureCache {
 public:
  std::optional<KeptFigure> find(const std::string& key);
  // Kept unless the key holds a figure of a later generation already.
  void put(std::string key, std::int64_t value, std::uint64_t generation);
  // The value kept under the key in exactly that generation; empty otherwise.
  std::any find_value(const std::string& key, std::uint64_t generation);
  void put_value(std::string key, std::any value, std::uint64_t generation);

 private:
  struct KeptAny {
    std::any value;
    std::uint64_t generation;
  };
  std::mutex mu_;
  std::unordered_map<std::string, KeptFigure> values_;
  std::unordered_map<std::string, KeptAny> objects_;
};

// One thread that recounts kept figures in the background, one recount at a time, in the
// order they were asked for; a key waits at most once. Started at the first recount; stopped
// with the pool, after the recount under way.
class FigureRecounts {
 public:
  using Recount = std::function<void(const SqliteStorage&)>;

  explicit FigureRecounts(Pool& pool) : pool_(pool) {}
  void ask(std::string key, Recount recount);
  // Returns when no recount waits or runs.
  void wait_idle();

 private:
  void run(const std::stop_token& stop);

  Pool& pool_;
  std::mutex mu_;
  std::condition_variable_any changed_;
  std::deque<std::pair<std::string, Recount>> waiting_;
  bool running_ = false;
  std::jthread thread_;  // last: stopped before the rest goes
};

// The pages in the log past which the keeper starts it over while a bulk writer holds it back
// (256 MiB of 4 KiB pages).
inline constexpr int kHeldLogPages = 65536;

class Pool {
 public:
  using Clock = std::chrono::steady_clock;

  Pool(std::string path, PoolOptions options);

  // Waits up to the acquire timeout; throws DomainError::storage when none comes free or
  // a connection cannot be opened. The connection holds self, the caller's pointer to this
  // pool, while it is out: a handle's keeps the pool alive, and the recount thread's, which
  // does not own the pool, never leaves that thread to destroy it.
  PooledConnection acquire(std::shared_ptr<Pool> self);
  // Takes a connection back; an open transaction is rolled back first, and a connection
  // that cannot be made clean, or has outlived its maximum lifetime, is closed.
  void release(std::unique_ptr<Connection> conn, Clock::time_point created) noexcept;

  // Callers waiting in line for a connection.
  std::size_t waiting();

  const std::string& path() const { return path_; }
  const PoolOptions& options() const { return options_; }
  WriterGate& writer_gate() { return gate_; }
  // The connection every database transaction runs on, opened at its first use (and again
  // when a failed rollback left it inside a transaction); only the holder of the writer gate
  // may use it. Kept apart from the connections acquire() lends. Its commits leave the syncing
  // of the log to log_sync().
  Connection& writer();
  LogSync& log_sync() { return log_sync_; }
  // Asks the log keeper for a round when a commit found the log long; never waits. Called after
  // the writer gate is open again.
  void checkpoint_if_due() noexcept;
  // A writer that commits a long row of large transactions (a scenario copy) holds the keeper's
  // rounds back while it runs, until the log holds kHeldLogPages: each round writes into the
  // database file again every page that the commits since the round before changed, and a bulk
  // writer changes most of them again in its next commit. Holds nest.
  void hold_checkpoints() noexcept { ++checkpoint_holds_; }
  void release_checkpoints() noexcept;
  bool checkpoints_held() const;
  LogKeeper& log_keeper() { return keeper_; }
  WriteEvents& write_events() { return events_; }
  // Whether the file is still the one the pool's first connection opened (and its damage).
  FileWatch& file_watch() { return watch_; }
  SettingsCache& settings_cache() { return settings_; }
  // Moves at every change to the books made through this pool's connections (see
  // count_books_changes).
  std::uint64_t books_generation() const { return books_generation_.load(std::memory_order_acquire); }
  FigureCache& figure_cache() { return figures_; }
  FigureRecounts& figure_recounts() { return recounts_; }

 private:
  struct Idle {
    std::unique_ptr<Connection> conn;
    Clock::time_point created;
    Clock::time_point last_used;
  };

  bool expired(const Idle& idle, Clock::time_point now) const;
  // Moves idle connections past their idle timeout or lifetime into `closed`.
  void close_expired_locked(Clock::time_point now, std::vector<std::unique_ptr<Connection>>& closed);
  friend class LogKeeper;  // keeps a connection of its own
  // A new connection to the file, counting its writes to the books.
  std::unique_ptr<Connection> open_connection();
  // A connection fit to hand out: the idle one when it passes its check, else a new one.
  PooledConnection ready(std::optional<Idle> idle, std::shared_ptr<Pool> self);
  void give_up_slot() noexcept;

  std::string path_;
  PoolOptions options_;
  WriteEvents events_;  // first in, last out: every connection reports to it until it closes
  FileWatch watch_{path_};  // the same
  std::atomic<std::uint64_t> books_generation_{0};  // the same
  LogSync log_sync_{path_, watch_};
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Idle> idle_;  // most recently used at the back
  std::size_t open_ = 0;   // idle plus lent connections, and slots being opened
  std::deque<std::uint64_t> waiting_;
  std::uint64_t next_ticket_ = 0;
  WriterGate gate_;
  std::unique_ptr<Connection> writer_;
  std::atomic<int> checkpoint_holds_{0};
  SettingsCache settings_;
  FigureCache figures_;
  LogKeeper keeper_{*this};         // its thread uses everything above
  FigureRecounts recounts_{*this};  // last: its recounts use everything above
};

// Holds the pool's own copies of the log back for as long as it lives (Pool::hold_checkpoints).
class CheckpointHold {
 public:
  explicit CheckpointHold(Pool& pool) : pool_(pool) { pool_.hold_checkpoints(); }
  ~CheckpointHold() { pool_.release_checkpoints(); }
  CheckpointHold(const CheckpointHold&) = delete;
  CheckpointHold& operator=(const CheckpointHold&) = delete;

 private:
  Pool& pool_;
};

}  // namespace brevanto::storage
