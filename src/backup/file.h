#pragma once
// Backup files of the database: "brevanto_" + local time ("%Y-%m-%d_%H-%M") + ".db", or
// ".db.enc" in the encrypted format (backup/crypto.h), with "_2", "_3", ... after the minute
// when that name is taken, and the retention pass that keeps the newest of them by the moment
// they were written (the file's modification time).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backup/crypto.h"
#include "core/spool_file.h"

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

// What an encrypted backup is sealed with: the backup password, and the installation's key,
// which it carries so that a restore brings back what opens the database's secrets.
struct BackupSealing {
  std::string password;
  integrations::MasterKey installation_key;
};

// The encrypted form of the database file `plain`, handed to `write` in pieces. Throws
// BackupFileError when the encryption fails, std::system_error when `plain` cannot be read, and
// what `write` throws.
void encrypt_database_file(const std::filesystem::path& plain, const BackupSealing& sealing, const WriteAll& write);

// Writes one backup of the live database and then prunes the directory to the keep count.
// The content is a consistent snapshot that SQLite itself takes (VACUUM INTO a temporary
// file in the backup directory), so commits still in the write-ahead log are included and
// concurrent writers cannot tear it; the file appears under its final name only when it is
// complete, and never replaces a file: a name taken by a backup of the same local minute (also
// the one an hour earlier in the repeated hour of autumn) gets "_2", "_3", ... after the
// minute. Its modification time is the clock's moment of the write. With a sealing
// whose password is not empty the snapshot is encrypted (encrypt_database_file) piece by piece
// and its temporary file removed. Files are created owner-only; a backup directory that this
// call creates is owner-only too. Throws core::DomainError::storage carrying the error text
// ("Failed to create backup directory: ...", "Backup failed: ...", "Failed to read db: ...",
// "Failed to encrypt backup: ...", "Failed to write encrypted backup: ...").
BackupWritten write_backup(const std::filesystem::path& database_path, const std::filesystem::path& backup_dir,
                           std::uint64_t keep_count, const std::optional<BackupSealing>& sealing);

// `file` copied in pieces into an unnamed file in `folder`, so a download of any size holds
// nothing in memory; encrypted on the way (encrypt_database_file) with a sealing. Throws
// core::DomainError::storage "backup encrypt: ..." when it cannot be encrypted and "download
// file: ..." when the copy cannot be written, std::system_error when the file cannot be read.
std::shared_ptr<core::SpoolFile> spool_backup_file(const std::filesystem::path& file,
                                                   const std::filesystem::path& folder,
                                                   const BackupSealing* sealing);

// A consistent copy of the live database, commits still in the write-ahead log included, for a
// download: SQLite writes it into an owner-only scratch file beside the database, which
// spool_backup_file takes into the same folder and which is removed however the call ends.
// Throws core::DomainError::storage "snapshot failed: ..." when the copy cannot be made, "read
// snapshot: ..." when it cannot be read back, and what spool_backup_file throws.
std::shared_ptr<core::SpoolFile> live_snapshot(const std::filesystem::path& database_path,
                                               const std::optional<BackupSealing>& sealing = std::nullopt);

// Deletes the oldest backup files beyond the keep count, by modification time (the name breaks
// a tie); a keep count below 1 keeps 1, and `just_written` is never deleted. Plain and
// encrypted files count together, other files are never touched. Reports only through the log.
void prune_backups(const std::filesystem::path& backup_dir, std::uint64_t keep_count,
                   const std::filesystem::path& just_written = {});

}  // namespace brevanto::backup
