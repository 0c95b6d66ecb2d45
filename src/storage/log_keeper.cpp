#include "storage/log_keeper.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <system_error>

#include "storage/log.h"
#include "storage/pool.h"

namespace brevanto::storage {
namespace {

// The longest the writers wait, in the turn the keeper holds, for the readers still on the log
// to finish: reads of a request take a few milliseconds; a long one is waited for in the next
// rounds, with the writers let in between.
constexpr std::chrono::milliseconds kTurnWait{20};
// The pause before the next round when a reader still held the log or the turn did not come.
constexpr std::chrono::milliseconds kRetryAfter{100};

}  // namespace

LogKeeper::LogKeeper(Pool& pool) : pool_(pool) {}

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
  if (checkpointer_ == nullptr) checkpointer_ = pool_.open_connection();
  if (!watch.in_place(checkpointer_->handle())) return Outcome::Short;
  const CheckpointResult copied = checkpointer_->checkpoint(CheckpointMode::Passive);
  if (copied.busy) return Outcome::Busy;
  if (copied.copied_pages < copied.log_pages) return Outcome::Held;
  if (copied.log_pages < kLongLogPages && !(quiet && file_beyond_limit())) return Outcome::Short;
  WriterGate& gate = pool_.writer_gate();
  if (!gate.enter(pool_.options().write_timeout)) return Outcome::Busy;
  CheckpointResult restarted;
  try {
    restarted = pool_.writer().checkpoint(quiet ? CheckpointMode::Truncate : CheckpointMode::Restart, kTurnWait);
  } catch (...) {
    gate.leave();
    throw;
  }
  gate.leave();
  if (restarted.busy) return Outcome::Busy;
  pool_.write_events().wal_started_over();
  return Outcome::Short;
}

void LogKeeper::run(const std::stop_token& stop) {
  const WriteEvents& events = pool_.write_events();
  std::uint64_t commits_seen = events.commits();
  bool quiet = true;  // the first round: a log left long by an earlier run
  std::unique_lock lock(mu_);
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
    // After a short log, the next round waits for a wake, or for a quiet moment when the file is
    // larger than the limit; after a held log or a turn that did not come, it follows a moment later.
    const bool settled = outcome == Outcome::Short;
    for (;;) {
      const auto pause = settled ? pool_.options().log_quiet_after : kRetryAfter;
      const bool woken = changed_.wait_for(lock, stop, pause, [&] { return woken_ && settled; });
      if (stop.stop_requested()) return;
      const std::uint64_t commits = events.commits();
      quiet = commits == commits_seen;
      commits_seen = commits;
      if (woken || !settled || (quiet && file_beyond_limit())) break;
    }
  }
}

}  // namespace brevanto::storage
