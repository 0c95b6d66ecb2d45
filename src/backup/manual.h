#pragma once
// A backup made on an administrator's request: the same file, name, retention and monitor
// settings as a round of the backup loop, but no mail.

#include <cstdint>
#include <filesystem>
#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::backup {

struct ManualBackup {
  std::string file;  // the backup folder joined with the file name
  std::uint64_t bytes = 0;
  bool encrypted = false;
  std::uint64_t duration_ms = 0;
};

// Writes one backup into backup_dir (created when missing) with write_backup, keeping
// backup_keep_count files (never fewer than the new one), encrypted when a backup password is
// set; logs "Manual backup created: " with the path and records the monitor settings. Throws
// DomainError::storage as write_backup does, and then records nothing.
ManualBackup create_backup_now(const storage::SqliteStorage& storage, const std::filesystem::path& database_path);

}  // namespace brevanto::backup
