#pragma once
// Activation of a waiting restore: "pending_restore.db" beside the database becomes the live
// file, and the live file is kept as "pre_restore_{local time}.db": its write-ahead log is first
// copied into it, so the file set aside holds every commit by itself (its "-wal" and "-shm"
// companions go along under the same name only when that copy cannot be made). When the
// installation key of the backup waits beside it ("pending_restore.key"), it becomes the key file
// and the live key is kept as "pre_restore_{local time}.key", so the database and the key that
// opens its secrets change together. Runs before any connection to the database is open and
// before the key is read; when the restored file then cannot be opened and migrated, start-up
// puts the previous one back.

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.h"

namespace brevanto::backup {

inline constexpr const char* kPendingRestoreName = "pending_restore.db";
inline constexpr const char* kPendingKeyName = "pending_restore.key";
// The first bytes of every SQLite database file.
inline constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};

// A restore that could not be activated: start-up stops with "{message}: {detail}".
struct RestoreError : std::runtime_error {
  RestoreError(const std::string& message, const std::string& detail)
      : std::runtime_error(message + ": " + detail), message(message), detail(detail) {}
  std::string message;
  std::string detail;
};

// A waiting restore that became the live file: what was set aside for it, so that it can be
// put back.
struct ActivatedRestore {
  std::filesystem::path database;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> set_aside;  // from, to
  std::optional<std::filesystem::path> restored_key;  // the key file, when the backup's key came along
};

// Does nothing without a waiting file (and gives nothing; a waiting key without its database,
// left by a staging that did not finish, is removed). Throws RestoreError, leaving every file as
// it was, when the live file (a companion, the key) cannot be moved aside or the waiting files
// cannot be moved into place. between_moves, when given, runs after each file moved aside (a
// test ends the activation there, as a crash would).
std::optional<ActivatedRestore> activate_pending_restore(const std::filesystem::path& database_path,
                                                         core::Timestamp now,
                                                         const std::function<void()>& between_moves = {});

// Puts the previous database back after an activated restore that could not be opened and
// migrated: the restored file (with its "-wal" and "-shm" companions, and the key that came with
// it as ".key") is kept as "failed_restore_{local time}.db" beside it, the files set aside
// return to their names, and
// the log says so with the reason. Call it with no connection open on the database. Throws
// RestoreError when a file cannot be moved.
void revert_restore(const ActivatedRestore& restore, core::Timestamp now, const std::string& reason);

}  // namespace brevanto::backup
