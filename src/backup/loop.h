#pragma once
// The scheduled backup: one round of backup_loop as a function for the supervisor, and the
// wait after it. All settings are those of company "default", read again every round.

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "storage/sqlite_storage.h"

namespace brevanto::backup {

// The wait between rounds: `backup_interval_hours` (default 24; a text that is no unsigned
// whole number counts as 24), at least 1 hour and at most one year.
std::chrono::seconds backup_interval(const storage::SqliteStorage& storage);

// One round: when `backup_enabled` is exactly "true", writes a backup of the database file
// (into `backup_path`, else "backups" beside the database; keeping `backup_keep_count`
// files, default 7; encrypted when `backup_encryption_password` is set), records the monitor
// settings and mails the outcome to `notification_email`: a failure always, a success only
// when `backup_notify_success` is exactly "true". A failed backup or mail is logged, not
// thrown.
void run_backup_once(const storage::SqliteStorage& storage, const std::filesystem::path& database_path);

// Writes the five "monitor.last_backup_*" settings of company "default" (time, bytes,
// duration, "ok"/"failed", encrypted). A row that cannot be written is skipped.
void write_backup_monitor_stats(const storage::SqliteStorage& storage, std::uint64_t bytes,
                                std::uint64_t duration_ms, bool encrypted, bool ok);

}  // namespace brevanto::backup
