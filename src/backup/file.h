#pragma once
// Backup files of the database: "brevanto_" + local time ("%Y-%m-%d_%H-%M") + ".db", or
// ".db.enc" in the encrypted format (web/backup_crypto.h), and the retention pass that
// keeps the newest of them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brevanto::backup {

// A name belongs to a backup when it is valid UTF-8, begins with "brevanto_" and ends with
// ".db" or ".db.enc" (bytewise, case-sensitive). Only the name is looked at.
bool is_backup_file_name(std::string_view name);

// "backups" in the folder that holds the database file ("backups" in the current folder
// for a bare file name; "./backups" when the path has no parent at all).
std::filesystem::path default_backup_dir(const std::filesystem::path& database_path);

struct BackupWritten {
  std::filesystem::path path;  // backup directory joined with the file name
  std::uint64_t bytes = 0;     // the size of the file written
};

// Writes one backup of the live database and then prunes the directory to the keep count.
// The content is a consistent snapshot that SQLite itself takes (VACUUM INTO a temporary
// file in the backup directory), so commits still in the write-ahead log are included and
// concurrent writers cannot tear it; the file appears under its final name only when it is
// complete (a file of that name, from earlier in the same minute, is replaced). With a
// non-empty password the snapshot is encrypted and its temporary file removed. Files are
// created owner-only; a backup directory that this call creates is owner-only too.
// Throws core::DomainError::storage carrying the error text ("Failed to create backup
// directory: ...", "Backup failed: ...", "Failed to read db: ...", "Failed to encrypt
// backup: ...", "Failed to write encrypted backup: ...").
BackupWritten write_backup(const std::filesystem::path& database_path, const std::filesystem::path& backup_dir,
                           std::uint64_t keep_count, const std::optional<std::string>& password);

// The bytes of a consistent copy of the live database, commits still in the write-ahead log
// included, for a download. SQLite writes the copy into a folder made for this call alone
// (owner-only, a fresh "brevanto_snapshot_" name in the system's temporary folder), which is
// removed again however the call ends. Throws core::DomainError::storage "snapshot failed: ..."
// when the copy cannot be made and "read snapshot: ..." when it cannot be read back.
std::string live_snapshot(const std::filesystem::path& database_path);

// Deletes the oldest backup files (by name) beyond the keep count; a keep count below 1
// keeps 1, and `just_written` is never deleted. Plain and encrypted files count together,
// other files are never touched. Reports only through the log.
void prune_backups(const std::filesystem::path& backup_dir, std::uint64_t keep_count,
                   const std::filesystem::path& just_written = {});

}  // namespace brevanto::backup
