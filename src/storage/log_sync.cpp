#include "storage/log_sync.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/error.h"
#include "storage/file_watch.h"
#include "storage/wait_notice.h"

namespace brevanto::storage {

LogSync::LogSync(const std::string& database_path, FileWatch& watch)
    : log_path_(database_path + "-wal" + std::string(1, '\0')), watch_(watch) {}

std::uint64_t LogSync::committed() {
  const std::lock_guard lock(mu_);
  return ++committed_;
}

void LogSync::wait_synced(std::uint64_t commit) {
  const NoticedWait noticed;
  std::unique_lock lock(mu_);
  while (synced_ < commit) {
    if (watch_.gone()) throw core::DomainError::storage(watch_.refusal());
    if (syncing_) {
      synced_cv_.wait(lock);
      continue;
    }
    // This thread syncs for every commit made so far, its own among them.
    syncing_ = true;
    const std::uint64_t upto = committed_;
    const std::function<void()> hook = hook_;
    ++syncs_;
    lock.unlock();
    std::string failure;
    try {
      sync(hook);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    lock.lock();
    syncing_ = false;
    if (failure.empty()) {
      synced_ = std::max(synced_, upto);
    } else {
      watch_.refuse_writes("its write-ahead log could not be synced to disk: " + failure);
    }
    synced_cv_.notify_all();
  }
}

void LogSync::sync(const std::function<void()>& hook) const {
  if (hook) hook();
  // Through SQLite's own file layer, which syncs as it syncs for SQLite; opened afresh each time,
  // so it is always the log at the path.
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (vfs == nullptr) throw std::runtime_error("no SQLite file layer");
  // Zeroed, so that a file that failed to open has no methods.
  std::vector<std::max_align_t> space((static_cast<std::size_t>(vfs->szOsFile) + sizeof(std::max_align_t) - 1) /
                                      sizeof(std::max_align_t));
  auto* file = reinterpret_cast<sqlite3_file*>(space.data());
  int flags = 0;
  int rc = vfs->xOpen(vfs, log_path_.c_str(), file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_WAL, &flags);
  int error = errno;
  if (rc == SQLITE_OK) {
    rc = file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
    error = errno;
  }
  if (file->pMethods != nullptr) file->pMethods->xClose(file);
  if (rc != SQLITE_OK) throw std::runtime_error(std::string(sqlite3_errstr(rc)) + " (" + std::strerror(error) + ")");
}

std::uint64_t LogSync::syncs() {
  const std::lock_guard lock(mu_);
  return syncs_;
}

std::uint64_t LogSync::commits() {
  const std::lock_guard lock(mu_);
  return committed_;
}

void LogSync::set_sync_hook(std::function<void()> hook) {
  const std::lock_guard lock(mu_);
  hook_ = std::move(hook);
}

}  // namespace brevanto::storage
