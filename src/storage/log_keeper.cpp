#include "storage/log_keeper.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "storage/log.h"
#include "storage/pool.h"

namespace brevanto::storage {
namespace {

// A read that has kept the copy from moving on for this long is a long one (a backup, an export):
// the rounds wait for its end, less often the longer it lasts.
constexpr std::chrono::milliseconds kLongRead{1000};
// The shortest time between two rounds, however many commits ask for one, and the first pause
// after a round that found a long read; the pause doubles while that goes on, up to the longest.
constexpr std::chrono::milliseconds kRoundGap{100};
constexpr std::chrono::milliseconds kLongestPause{1600};
// The pause after a round that found short reads on the end of a long log, or on the log it was
// about to start over: they end within milliseconds.
constexpr std::chrono::milliseconds kRetryGap{20};
// How long the turn waits for the reads still on the log: at first hardly at all, and twice as long
// after each turn that was not enough, up to the longest, far below what a booking notices. The
// reads began before the turn and take milliseconds; those that begin in it read the file.
constexpr std::chrono::milliseconds kFirstTurnWait{10};
constexpr std::chrono::milliseconds kLongestTurnWait{100};

}  // namespace

LogKeeper::LogKeeper(Pool& pool) : pool_(pool), turn_wait_(kFirstTurnWait) {}

LogKeeper::~LogKeeper() = default;

void LogKeeper::start() {
  thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
}

void LogKeeper::wake() noexcept {
  {
    const std::lock_guard lock(mu_);
    woken_ = true;
  }
  changed_.notify_all();
}

void LogKeeper::settle() {
  std::unique_lock lock(mu_);
  const std::uint64_t after = rounds_begun_;
  woken_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return rounds_ended_ > after || !thread_.joinable(); });
}

bool LogKeeper::file_beyond_limit() const {
  std::error_code ignored;
  const auto size = std::filesystem::file_size(pool_.path() + "-wal", ignored);
  return !ignored && size > pool_.options().log_limit_bytes;
}

LogKeeper::Outcome LogKeeper::round(bool quiet) {
  FileWatch& watch = pool_.file_watch();
  if (watch.gone() || pool_.checkpoints_held()) return Outcome::Short;
  if (checkpointer_ == nullptr) {
    checkpointer_ = pool_.open_connection();
    const auto page_size = static_cast<std::uint64_t>(query_int(*checkpointer_, "PRAGMA page_size"));
    restart_pages_ = static_cast<int>(std::max<std::uint64_t>(pool_.options().log_limit_bytes / page_size, 1));
  }
  if (!watch.in_place(checkpointer_->handle())) return Outcome::Short;
  const CheckpointResult copied = checkpointer_->checkpoint(CheckpointMode::Passive);
  if (copied.busy) return Outcome::Busy;
  // What is left is what the readers began on. While it moves on, they are short reads, ending
  // soon; when it has stood still for a while, a long read holds it.
  const auto now = std::chrono::steady_clock::now();
  if (copied.copied_pages != held_at_pages_ || copied.copied_pages == copied.log_pages) {
    held_at_pages_ = copied.copied_pages;
    held_since_ = now;
  } else if (now - held_since_ >= kLongRead) {
    return Outcome::Held;
  }
  if (copied.log_pages < restart_pages_ && !(quiet && file_beyond_limit())) return Outcome::Short;
  // Readers that began before the last commit keep its end in the log: come back for it soon,
  // while the writers go on. With writes and reads going on all the time that moment never comes,
  // so a log past twice its limit is started over in the writers' turn all the same.
  if (copied.copied_pages < copied.log_pages && copied.log_pages < 2 * restart_pages_) return Outcome::Busy;
  WriterGate& gate = pool_.writer_gate();
  if (!gate.enter_first(pool_.options().write_timeout)) return Outcome::Busy;
  const auto entered = std::chrono::steady_clock::now();
  // What the writers ahead in line committed meanwhile is copied in the turn: no more than a
  // commit copies by SQLite's own rule; more (a large import) is left to the next passive round.
  if (pool_.write_events().wal_pages() - copied.log_pages > kLongLogPages) {
    leave_gate(entered);
    return Outcome::Busy;
  }
  CheckpointResult restarted;
  try {
    restarted = pool_.writer().checkpoint(quiet ? CheckpointMode::Truncate : CheckpointMode::Restart, turn_wait_);
  } catch (...) {
    leave_gate(entered);
    throw;
  }
  leave_gate(entered);
  if (restarted.busy) {
    // A read of more than the turn's wait holds the log: the next turns wait longer, and come
    // less often, so that the writers keep most of their time.
    turn_wait_ = std::min(2 * turn_wait_, kLongestTurnWait);
    return Outcome::Held;
  }
  turn_wait_ = kFirstTurnWait;
  held_at_pages_ = 0;
  pool_.write_events().wal_started_over();
  return Outcome::Short;
}

void LogKeeper::leave_gate(std::chrono::steady_clock::time_point entered) noexcept {
  pool_.writer_gate().leave();
  const auto held = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - entered);
  std::int64_t longest = longest_turn_us_.load(std::memory_order_relaxed);
  while (held.count() > longest && !longest_turn_us_.compare_exchange_weak(longest, held.count())) {
  }
}

void LogKeeper::run(const std::stop_token& stop) {
  const WriteEvents& events = pool_.write_events();
  std::uint64_t commits_seen = events.commits();
  bool quiet = true;  // the first round: a log left long by an earlier run
  std::chrono::milliseconds pause = kRoundGap;
  std::unique_lock lock(mu_);
  const auto wait = [&](std::chrono::milliseconds limit, auto until) {
    return changed_.wait_for(lock, stop, limit, until);
  };
  for (;;) {
    woken_ = false;
    ++rounds_begun_;
    lock.unlock();
    Outcome outcome = Outcome::Busy;
    try {
      outcome = round(quiet);
    } catch (const std::exception& e) {
      log()->warn("Keeping the write-ahead log short failed: {}", e.what());
    }
    lock.lock();
    ++rounds_ended_;
    changed_.notify_all();
    if (outcome == Outcome::Short) {
      // The next round when asked for, or when the server has been quiet for a moment with a log
      // file beyond the limit.
      pause = kRoundGap;
      wait(kRoundGap, [] { return false; });
      for (;;) {
        const bool woken = wait(pool_.options().log_quiet_after, [&] { return woken_; });
        if (stop.stop_requested()) return;
        const std::uint64_t commits = events.commits();
        quiet = commits == commits_seen;
        commits_seen = commits;
        if (woken || (quiet && file_beyond_limit())) break;
      }
    } else if (outcome == Outcome::Busy) {
      pause = kRoundGap;
      wait(kRetryGap, [] { return false; });
      if (stop.stop_requested()) return;
      const std::uint64_t commits = events.commits();
      quiet = commits == commits_seen;
      commits_seen = commits;
    } else {
      // Again a moment later, whatever asks meanwhile.
      wait(pause, [] { return false; });
      if (stop.stop_requested()) return;
      pause = std::min(2 * pause, kLongestPause);
      const std::uint64_t commits = events.commits();
      quiet = commits == commits_seen;
      commits_seen = commits;
    }
    if (stop.stop_requested()) return;
  }
}

}  // namespace brevanto::storage
