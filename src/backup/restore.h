#pragma once
// Activation of a waiting restore: "pending_restore.db" beside the database becomes the live
// file, and the live file with its "-wal" and "-shm" companions is kept as
// "pre_restore_{local time}.db". Runs before any connection to the database is open.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/clock.h"

namespace brevanto::backup {

inline constexpr const char* kPendingRestoreName = "pending_restore.db";

// A restore that could not be activated: start-up stops with "{message}: {detail}".
struct RestoreError : std::runtime_error {
  RestoreError(const std::string& message, const std::string& detail)
      : std::runtime_error(message + ": " + detail), message(message), detail(detail) {}
  std::string message;
  std::string detail;
};

// Does nothing without a waiting file. Throws RestoreError, leaving every file as it was,
// when the live file (or a companion) cannot be moved aside or the waiting file cannot be
// moved into place.
void activate_pending_restore(const std::filesystem::path& database_path, core::Timestamp now);

}  // namespace brevanto::backup
