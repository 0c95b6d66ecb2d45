#pragma once
// Backups brought back: the admission rule that turns the bytes of a backup file into the bytes
// of a plain SQLite database, and the staged restore, which puts such a database in place as
// the waiting file "pending_restore.db" that start-up activates at the next start
// (backup/restore.h). The live database is not touched.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// Writes the plain database bytes as the waiting file beside the database, replacing an earlier
// one. The waiting file is never partial: the bytes go to an owner-only scratch file in the
// same folder, which must pass SQLite's quick_check (else Validation kNotASqliteBackup), is
// flushed to disk and only then renamed into place; stagings of the process take turns. Throws
// Storage "kon pending_restore niet schrijven: ..." when the file cannot be written.
StagedRestore stage_restore(const std::filesystem::path& database_path, std::string_view plain);

}  // namespace brevanto::backup
