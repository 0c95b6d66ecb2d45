#pragma once
// The writer connection commits without syncing its log (synchronous=NORMAL); a commit is on disk
// once the log file has been synced after it. The committing thread waits for that after it has let
// the next writer in, and one sync serves every commit made before it began: the bookings that
// waited at the gate together share one, while each is answered only after its own is done.
//
// Why one sync of the log after the commit is enough: a commit's frames are in the log file when
// COMMIT returns; SQLite itself syncs the log before it copies any frame into the database file,
// syncs the database file after that copy, and syncs the log's header when the log starts over
// (only once every frame was copied). So the frames of a commit are either still in the log, where
// the sync puts them on disk with every frame before them, or already in the synced database file.
// As at SQLite's own sync at a commit, a frame written after a synced one is taken not to harm it
// (the file layer's power-safe overwrite).
//
// A sync that fails leaves the disk in doubt (the system may have dropped what it could not write,
// while readers already see the commit): every write is refused from then on, through the file
// watch, until the server starts again.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace brevanto::storage {

class FileWatch;

class LogSync {
 public:
  LogSync(const std::string& database_path, FileWatch& watch);

  // Counts a commit of the writer connection; called in the writer's turn, right after COMMIT.
  // Returns the commit's number.
  std::uint64_t committed();
  // Returns once the log is on disk past the numbered commit. Throws DomainError::storage with the
  // file watch's refusal when the sync failed or the file has gone.
  void wait_synced(std::uint64_t commit);

  // How many times the log was synced, and how many commits there were.
  std::uint64_t syncs();
  std::uint64_t commits();

  // Runs before each sync, on the syncing thread; a throw fails the sync with its text. For tests.
  void set_sync_hook(std::function<void()> hook);

 private:
  void sync(const std::function<void()>& hook) const;  // throws std::exception on failure

  std::string log_path_;  // two NULs at the end, as SQLite's file layer expects its names
  FileWatch& watch_;
  std::mutex mu_;
  std::condition_variable synced_cv_;
  std::uint64_t committed_ = 0;
  std::uint64_t synced_ = 0;
  std::uint64_t syncs_ = 0;
  bool syncing_ = false;
  std::function<void()> hook_;
};

}  // namespace brevanto::storage
