/*
 * Notices when the database file at its path is no longer the one first seen, and from then on has
 * writes refused. remember() records the file's device and inode, and in_place() compares them
 * with the path and with the connection's own file. lose() and refuse_writes() both end in
 * stop_writes(), which sets a flag that nothing here clears. Damage is reported apart from this
 * and stops no writes.
 */
#include "storage/file_watch.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "storage/log.h"

namespace brevanto::storage {

void FileWatch::remember() {
  const std::lock_guard lock(mu_);
  // Tested under the lock, so the first identity recorded stands and later calls change nothing.
  if (remembered()) return;
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return;  // the next connection tries again
  device_ = st.st_dev;
  inode_ = st.st_ino;
  // Set last and with release order: in_place() reads device_ and inode_ without the lock once the
  // flag is seen.
  remembered_.store(true, std::memory_order_release);
}

bool FileWatch::in_place(sqlite3* db) noexcept {
  // A file put back later does not lift the refusal.
  if (gone()) return false;
  // Without a recorded identity there is nothing to compare, so the file passes.
  if (!remembered()) return true;
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) {
    // Copied at once, because later calls may overwrite errno.
    const int error = errno;
    lose(error == ENOENT || error == ENOTDIR ? "it was removed"
                                             : std::string("it cannot be checked: ") + std::strerror(error));
    return false;
  }
  // The connection's own file against the path (SQLite compares the inodes).
  int moved = 0;
  // When SQLite cannot answer, the device and inode comparison decides alone.
  if (db != nullptr && sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) moved = 0;
  if (st.st_dev != device_ || st.st_ino != inode_ || moved != 0) {
    lose("another file has taken its place");
    return false;
  }
  return true;
}

std::string FileWatch::refusal() const {
  const std::lock_guard lock(mu_);
  std::string text(kFileGoneText);
  text.append(": ").append(path_).append(": ").append(reason_);
  return text;
}

void FileWatch::lose(std::string reason) noexcept {
  stop_writes(std::move(reason), "is no longer the file the server opened",
              "Restart the server once the file is back in place.");
}

void FileWatch::refuse_writes(std::string reason) noexcept {
  stop_writes(std::move(reason), "can no longer be trusted to keep what is written",
              "Check the disk, then restart the server.");
}

void FileWatch::stop_writes(std::string reason, std::string_view what, std::string_view advice) noexcept {
  {
    const std::lock_guard lock(mu_);
    // The first reason wins, and the report below goes out once.
    if (gone()) return;
    reason_ = std::move(reason);
    gone_.store(true, std::memory_order_release);
  }
  try {
    // Runs after the lock is released, so slow logging does not hold up refusal(). reason_ no
    // longer changes once gone_ is set.
    const std::string text = "The database file " + path_ + " " + std::string(what) + " (" + reason_ +
                             "): every write is refused from now on, reads go on. " + std::string(advice);
    log()->error("{}", text);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  } catch (...) {
    // refusing the writes is what matters; the report is best effort
  }
}

void FileWatch::report_damage(std::string_view message) noexcept {
  // The exchange lets one caller through, even when several threads meet damage at the same time.
  if (damage_reported_.exchange(true)) return;
  try {
    log()->critical(
        "DATABASE DAMAGED: {} has damaged pages ({}). Reads and writes that meet them fail. Stop the server, keep a "
        "copy of the file and restore the latest backup.",
        path_, message);
  } catch (...) {
    // best effort, as above
  }
}

}  // namespace brevanto::storage
