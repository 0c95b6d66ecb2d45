#pragma once
// Backups brought back: the admission rule that turns the bytes of a backup file into the bytes
// of a plain SQLite database, and the staged restore, which puts such a database, when it is
// one of this system's (backup/restorable.h), in place as the waiting file "pending_restore.db"
// that start-up activates at the next start (backup/restore.h). The live database is not
// touched.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::backup {

inline constexpr const char* kNotASqliteBackup = "Dit is geen geldig SQLite backup-bestand";

// The plain database bytes of a backup file. Fewer than 8 bytes, or no SQLite header (after
// decryption), is Validation kNotASqliteBackup. A file that begins with the encrypted-backup
// magic is decrypted with the password when given and not empty, else with
// backup_encryption_password; a password given with a plain file is ignored. Throws Validation
// "error.backup.password_required" when there is no password, "error.backup.wrong_password",
// or "error.backup.decrypt_failed|msg=" + the reader's text.
std::string prepare_backup_bytes(const storage::SqliteStorage& storage, std::string bytes,
                                 const std::optional<std::string>& password);

struct AdmittedBackup {
  std::filesystem::path path;  // the backup file in the backup folder
  std::string plain;           // its database bytes, decrypted when it was encrypted
};

// The named file of the backup folder (check_backup_filename), read whole and admitted by
// prepare_backup_bytes. Throws what those throw, or Storage "read backup: ..." when the file
// cannot be read.
AdmittedBackup admit_listed_backup(const storage::SqliteStorage& storage, const std::filesystem::path& database_path,
                                   std::string_view name, const std::optional<std::string>& password);

struct StagedRestore {
  std::uint64_t bytes = 0;   // the size of the waiting file
  std::string pending_path;  // the database's folder joined with "pending_restore.db"
};

struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The bytes of a backup as a request hands them over: stretches of one file read one after
// the other (the file parts of an upload, in their order), or the whole of a file of the
// backup folder.
struct BackupSource {
  enum class Origin { Upload, BackupFolder };
  std::filesystem::path file;
  std::vector<ByteRange> ranges;
  Origin origin = Origin::Upload;

  std::uint64_t size() const;
};

// The named file of the backup folder (check_backup_filename), whole. Throws what that throws,
// or Storage "read backup: ..." when the file cannot be read.
BackupSource listed_backup_source(const storage::SqliteStorage& storage, const std::filesystem::path& database_path,
                                  std::string_view name);

// Puts the backup in place as the waiting file beside the database, replacing an earlier one;
// the live database is not touched. The source is read once, piece by piece, so a backup of
// any size costs a small buffer: a plain one is copied, an encrypted one decrypted on the way,
// into an owner-only scratch file in the database's folder. Admission is prepare_backup_bytes'
// rule (the same errors in the same order), then check_restorable_database on the scratch file
// (DomainError::import); only a file that passes is flushed to disk and renamed into place, so
// the waiting file is never partial nor foreign. A source that cannot be read throws Import
// "read: ..." for an upload, Storage "read backup: ..." for a file of the backup folder; a
// scratch file that cannot be written Storage "kon pending_restore niet schrijven: ...".
StagedRestore stage_backup(const storage::SqliteStorage& storage, const std::filesystem::path& database_path,
                           const BackupSource& source, const std::optional<std::string>& password);

}  // namespace brevanto::backup
