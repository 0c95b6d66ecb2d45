/*
 * Makes a backup on request with the same steps as a scheduled round, but catches nothing: an
 * exception goes to the caller before the log line and the monitor figures, which then keep their
 * earlier values.
 */
#include "backup/manual.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <optional>

#include "backup/file.h"
#include "backup/folder.h"
#include "backup/log.h"
#include "backup/loop.h"

namespace brevanto::backup {

ManualBackup create_backup_now(const storage::SqliteStorage& storage, const std::filesystem::path& database_path) {
  const auto started = std::chrono::steady_clock::now();
  const std::filesystem::path dir = backup_dir(storage, database_path);
  const std::uint64_t keep_count = backup_keep_count(storage);
  // Comes before write_backup so that a password that does not open ends the call with no file
  // written.
  const std::optional<BackupSealing> sealing = backup_sealing(storage);
  const bool encrypted = sealing.has_value();
  const BackupWritten written = write_backup(database_path, dir, keep_count, sealing);
  log()->info("Manual backup created: {}", written.path.string());
  const auto duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  // Reached only after write_backup has returned, hence the fixed true.
  write_backup_monitor_stats(storage, written.bytes, duration_ms, encrypted, true);
  return {written.path.string(), written.bytes, encrypted, duration_ms};
}

}  // namespace brevanto::backup
