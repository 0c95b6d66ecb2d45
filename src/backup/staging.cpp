#include "backup/staging.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <optional>

#include "backup/crypto.h"
#include "backup/folder.h"
#include "backup/outside_db.h"
#include "backup/restore.h"
#include "backup/temp_file.h"
#include "core/error.h"
#include "core/file.h"

namespace brevanto::backup {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};

// One staging at a time, so that two never interleave in the one waiting file.
std::mutex staging_mutex;

[[noreturn]] void write_failed(const std::string& reason) {
  throw core::DomainError::storage("kon pending_restore niet schrijven: " + reason);
}

// Makes the rename in the folder last across a crash. Best effort: the waiting file is whole
// either way, and a staging that is in place is not reported as failed.
void sync_folder(const fs::path& folder) noexcept {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string prepare_backup_bytes(const storage::SqliteStorage& storage, std::string bytes,
                                 const std::optional<std::string>& password) {
  if (bytes.size() < kBackupMagic.size()) throw core::DomainError::validation(kNotASqliteBackup);
  if (has_backup_magic(bytes)) {
    const std::string key = password && !password->empty() ? *password : backup_password(storage);
    if (key.empty()) throw core::DomainError::validation("error.backup.password_required");
    try {
      bytes = read_encrypted_backup(bytes, key);
    } catch (const BackupFileError& e) {
      if (e.kind() == BackupFileError::Kind::WrongPassword) {
        throw core::DomainError::validation("error.backup.wrong_password");
      }
      throw core::DomainError::validation(std::string("error.backup.decrypt_failed|msg=") + e.what());
    }
  }
  if (!bytes.starts_with(kSqliteHeader)) throw core::DomainError::validation(kNotASqliteBackup);
  return bytes;
}

AdmittedBackup admit_listed_backup(const storage::SqliteStorage& storage, const fs::path& database_path,
                                   std::string_view name, const std::optional<std::string>& password) {
  AdmittedBackup backup{check_backup_filename(storage, database_path, name), {}};
  std::string bytes;
  try {
    bytes = core::read_whole_file(backup.path);
  } catch (const std::exception& e) {
    throw core::DomainError::storage("read backup: " + reason_of(e));
  }
  backup.plain = prepare_backup_bytes(storage, std::move(bytes), password);
  return backup;
}

StagedRestore stage_restore(const fs::path& database_path, std::string_view plain) {
  fs::path folder = database_path.parent_path();
  if (folder.empty()) folder = ".";
  const fs::path pending = folder / kPendingRestoreName;

  const std::lock_guard lock(staging_mutex);
  std::optional<TempFile> scratch;
  try {
    // Start-up looks for the waiting name only, so the scratch file is never activated.
    scratch.emplace(folder, ".pending_restore_");
    scratch->write_all(plain);
  } catch (const std::exception& e) {
    write_failed(reason_of(e));
  }
  // The header alone says little: a cut-off file must never replace the live database.
  bool sound = false;
  try {
    sound = OutsideDatabase(scratch->path()).passes_quick_check();
  } catch (const std::exception&) {
    sound = false;
  }
  if (!sound) throw core::DomainError::validation(kNotASqliteBackup);
  try {
    scratch->commit_as(pending);
  } catch (const std::exception& e) {
    write_failed(reason_of(e));
  }
  sync_folder(folder);
  return {plain.size(), pending.string()};
}

}  // namespace brevanto::backup
