#pragma once
// The keeper of a pool's write-ahead log: one thread that copies the log back into the database
// file and starts it over from its beginning, so that the log stays short whatever reads and
// writes overlap, on no request's thread.
//
// SQLite starts the log over by itself only when a writer finds it copied back and no reader on
// it; with requests reading all the time, or one long read (a backup, an export) holding the
// pages it started on, that moment never comes and the log grows without end. So the keeper, in
// rounds:
//   1. copies what no reader needs any more, without waiting for readers or writers (passive);
//   2. once the log has reached its limit (PoolOptions::log_limit_bytes): while readers that began
//      before the last commit keep the end of the log, comes back a moment later (the writers go
//      on meanwhile); once the log is in the file whole, or past twice its limit (with reads and
//      writes overlapping all the time, the end is never free), takes the writers' turn, ahead of
//      the writers in line, to start it over on the writer connection, whose page cache survives
//      it (copying first what is left, when that is no more than a commit would copy), waiting
//      there at most 100 ms for the reads in flight: a reader still on the log after that sends
//      it back out to try again later, less often while that goes on. The file is cut back to the limit at the next commit; when no commit came
//      since the round before, it is cut to nothing at once instead. A long read, one that keeps
//      the copy from moving on for a second, makes the rounds come back less often the longer it
//      lasts, until it has ended.
// A round is run when a commit leaves the log long, when a connection comes back while the log
// is long (a long read may have ended), again and again while a reader holds the log or the turn
// did not come, once the server has been quiet for a moment with a file above the limit, and at
// the start (a log left long by an earlier run). A file that has gone is left alone: the keeper
// writes into nothing but the database the pool opened.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace brevanto::storage {

class Connection;
class Pool;

class LogKeeper {
 public:
  explicit LogKeeper(Pool& pool);
  ~LogKeeper();
  LogKeeper(const LogKeeper&) = delete;
  LogKeeper& operator=(const LogKeeper&) = delete;

  // Starts the thread, whose first round follows at once. Once the pool has its file.
  void start();
  // Asks for a round soon: the log may be long and nobody need it any more.
  void wake() noexcept;
  // Asks for a round and returns once one begun after the call has ended.
  void settle();

  // The longest time the keeper held the writers' turn.
  std::chrono::microseconds longest_turn() const {
    return std::chrono::microseconds(longest_turn_us_.load(std::memory_order_relaxed));
  }

 private:
  enum class Outcome { Short, Held, Busy };
  void run(const std::stop_token& stop);
  Outcome round(bool quiet);
  bool file_beyond_limit() const;
  void leave_gate(std::chrono::steady_clock::time_point entered) noexcept;

  Pool& pool_;
  std::unique_ptr<Connection> checkpointer_;  // the keeper thread's own
  int restart_pages_ = 0;                     // the log's limit in pages
  int held_at_pages_ = 0;                     // how far the copy came, and since when
  std::chrono::steady_clock::time_point held_since_;
  std::chrono::milliseconds turn_wait_;       // how long the next turn waits for readers
  std::atomic<std::int64_t> longest_turn_us_{0};
  std::mutex mu_;
  std::condition_variable_any changed_;
  bool woken_ = false;
  std::uint64_t rounds_begun_ = 0;
  std::uint64_t rounds_ended_ = 0;
  std::jthread thread_;  // last: stopped before the rest goes
};

}  // namespace brevanto::storage
