#pragma once
// The backup folder as the administrator sees it: where it is (the backup settings of company
// "default"), the backup files in it, and one of them named in a request: listed, fetched for
// a download (or a live snapshot instead) and deleted. A name from a request is only ever a
// bare backup name joined to the folder, never a path.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/file.h"
#include "core/spool_file.h"
#include "storage/sqlite_storage.h"

namespace brevanto::backup {

// backup_path when it is not empty (taken as it stands), else default_backup_dir of the
// database file. Never creates the folder.
std::filesystem::path backup_dir(const storage::SqliteStorage& storage, const std::filesystem::path& database_path);
// Removes the scratch files (backup/temp_file.h) that servers killed while they took a backup,
// made a download or staged a restore left beside the database and in the backup folder, with the
// "-journal" SQLite keeps beside a snapshot: for start-up (core/owned_files.h). Returns how many
// went.
std::size_t remove_abandoned_scratch_files(const storage::SqliteStorage& storage,
                                           const std::filesystem::path& database_path);
// backup_keep_count read as an unsigned whole number ("+" allowed, nothing else); 7 otherwise.
std::uint64_t backup_keep_count(const storage::SqliteStorage& storage);
// backup_encryption_password (kept sealed, settings/secrets.h; an older value in clear is read
// as it stands); empty means backups are written plain. Throws DomainError::storage when the
// sealed value does not open.
std::string backup_password(const storage::SqliteStorage& storage);
// What backups are sealed with: backup_password and the installation's key (the key file
// beside the database); nothing when the password is empty. Throws what backup_password throws,
// and DomainError::storage "secrets' key: ..." when the key cannot be read.
std::optional<BackupSealing> backup_sealing(const storage::SqliteStorage& storage);

// A request may name a backup only by a bare file name (no "/", "\", ":", NUL or "..") that
// fits is_backup_file_name.
bool is_requestable_backup_name(std::string_view name);

// The path of the named backup in the backup folder. Throws Validation
// "error.backup.invalid_filename" for a name that is not requestable, NotFound ("Backup", the
// name) when nothing of that name is there.
std::filesystem::path check_backup_filename(const storage::SqliteStorage& storage,
                                            const std::filesystem::path& database_path, std::string_view name);

struct BackupFileEntry {
  std::string filename;
  std::string path;
  std::uint64_t bytes = 0;
  std::string modified;  // RFC 3339 UTC in whole seconds; empty before 1970

  friend bool operator==(const BackupFileEntry&, const BackupFileEntry&) = default;
};

struct BackupListing {
  std::string backup_dir;
  std::vector<BackupFileEntry> items;  // by name, descending: the newest first
};

// The backup files of the backup folder (entries whose name fits is_backup_file_name and
// whose metadata can be read); an empty list when the folder does not exist. Throws
// DomainError::storage "read_dir failed: ..." when it exists but cannot be listed.
BackupListing list_backups(const storage::SqliteStorage& storage, const std::filesystem::path& database_path);

struct BackupDownload {
  std::string name;  // the file name to offer: the backup's own, or "brevanto_live_<local time>.db"
  std::shared_ptr<core::SpoolFile> file;  // the content, in an unnamed file beside the database
};

// The named backup, or with no name a live snapshot (live_snapshot), copied in pieces. With a
// backup password set, a file that is not an encrypted backup yet is encrypted on the way
// (carrying this installation's key) and ".enc" is added to the name. Throws Validation
// "Ongeldige bestandsnaam" for a name that is not requestable, NotFound ("Backup file", the path
// + ": " + the cause) when it cannot be read, what backup_password throws, and
// DomainError::storage for a failed snapshot or "backup encrypt: ...".
BackupDownload backup_download(const storage::SqliteStorage& storage, const std::filesystem::path& database_path,
                               const std::optional<std::string>& filename);

// Deletes the named backup (check_backup_filename). Throws what that throws, or
// DomainError::storage "delete failed: ..." when the file cannot be deleted.
void delete_backup(const storage::SqliteStorage& storage, const std::filesystem::path& database_path,
                   std::string_view name);

}  // namespace brevanto::backup
