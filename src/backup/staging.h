#pragma once
// Backups brought back: the admission rule that turns the bytes of a backup file into a plain
// SQLite database (and the installation key an encrypted backup carries), and the staged
// restore, which puts such a database, when it is one of this system's (backup/restorable.h),
// in place as the waiting file "pending_restore.db" that start-up activates at the next start
// (backup/restore.h), with the key it carries as "pending_restore.key". The live database is
// not touched.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backup/source.h"
#include "backup/temp_file.h"
#include "integrations/crypto.h"
#include "storage/sqlite_storage.h"

namespace brevanto::backup {

inline constexpr const char* kNotASqliteBackup = "Dit is geen geldig SQLite backup-bestand";

struct AdmittedBackup {
  std::uint64_t bytes = 0;  // the plain database written
  // The key of the installation an encrypted backup was made on, when it carries one.
  std::optional<integrations::MasterKey> installation_key;
};

// Reads the source once, piece by piece, and writes its plain database into `into`, so a backup
// of any size costs a small buffer. The rule, in this order: fewer than 8 bytes is Validation
// kNotASqliteBackup; a file that begins with an encrypted-backup magic is decrypted with the
// password when given and not empty, else with backup_encryption_password (Validation
// "error.backup.password_required" when there is none, "error.backup.wrong_password", or
// "error.backup.decrypt_failed|msg=" + the reader's text); a password given with a plain file is
// ignored; the plain bytes must begin with the SQLite header (Validation kNotASqliteBackup).
// What was written is only the database once this returns: the caller's file goes when it
// throws. A source that cannot be read throws Import "read: ..." for an upload, Storage
// "read backup: ..." for a file of the backup folder; a failed write to `into` Storage
// write_failure + the reason.
AdmittedBackup admit_backup(const storage::SqliteStorage& storage, const BackupSource& source,
                            const std::optional<std::string>& password, TempFile& into,
                            std::string_view write_failure);

// The named file of the backup folder (check_backup_filename), whole. Throws what that throws,
// or Storage "read backup: ..." when the file cannot be read.
BackupSource listed_backup_source(const storage::SqliteStorage& storage, const std::filesystem::path& database_path,
                                  std::string_view name);

struct StagedRestore {
  std::uint64_t bytes = 0;   // the size of the waiting file
  std::string pending_path;  // the database's folder joined with "pending_restore.db"
};

// Puts the backup in place as the waiting file beside the database, replacing an earlier one;
// the live database is not touched. The backup is admitted (admit_backup) into an owner-only
// scratch file in the database's folder, then checked with check_restorable_database
// (DomainError::import); only a file that passes is flushed to disk and renamed into place, so
// the waiting file is never partial nor foreign. The key an encrypted backup carries waits beside
// it as "pending_restore.key"; a staging without one removes an earlier one, so the two always
// belong together. A scratch file that cannot be written throws Storage
// "kon pending_restore niet schrijven: ...".
StagedRestore stage_backup(const storage::SqliteStorage& storage, const std::filesystem::path& database_path,
                           const BackupSource& source, const std::optional<std::string>& password);

}  // namespace brevanto::backup
