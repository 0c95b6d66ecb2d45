/*
 * Turns the bytes of a backup into a plain SQLite database and puts that in place as the waiting
 * restore. Staging opens a scratch file beside the database, has admission copy or decrypt into
 * it, checks the result, and then renames it under a process-wide lock. Failures are kept apart by
 * side: an unreadable source, an unwritable scratch file and an unacceptable backup each get their
 * own error. Nothing under a waiting name changes before the lock is taken, so a refused backup
 * leaves an earlier staging as it was.
 */
#include "backup/staging.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <system_error>

#include "backup/crypto.h"
#include "backup/folder.h"
#include "backup/restorable.h"
#include "backup/restore.h"
#include "core/error.h"

namespace brevanto::backup {
namespace fs = std::filesystem;
namespace {

// Renames into the waiting names take turns, so the last staging to finish is the one in place.
std::mutex staging_mutex;

constexpr std::string_view kWriteFailed = "kon pending_restore niet schrijven: ";

// A failed write to the caller's file, told apart from a failed read of the source.
struct ScratchFailure {
  std::string reason;
};

// Runs `use` over a fresh reader of the source; a failed read becomes the source's refusal.
void read_source(const BackupSource& source, const std::function<void(SourceReader&)>& use) {
  try {
    SourceReader reader(source);
    use(reader);
  } catch (const std::system_error& e) {
    // An upload that cannot be read counts as a bad import, a file of the backup folder as a
    // storage fault.
    if (source.origin == BackupSource::Origin::Upload) throw core::DomainError::import_error("read: " + reason_of(e));
    throw core::DomainError::storage("read backup: " + reason_of(e));
  }
}

[[noreturn]] void write_failed(const std::string& reason) {
  throw core::DomainError::storage(std::string(kWriteFailed) + reason);
}

// Makes the renames in the folder last across a crash. Best effort: the waiting file is whole
// either way, and a staging that is in place is not reported as failed.
void sync_folder(const fs::path& folder) noexcept {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void remove_if_there(const fs::path& file) {
  std::error_code ec;
  // A missing file is no error to remove, so this throws only when a file could not be removed.
  fs::remove(file, ec);
  if (ec) write_failed(ec.message());
}

}  // namespace

AdmittedBackup admit_backup(const storage::SqliteStorage& storage, const BackupSource& source,
                            const std::optional<std::string>& password, TempFile& into,
                            std::string_view write_failure) {
  const std::uint64_t size = source.size();
  if (size < kBackupMagic.size()) throw core::DomainError::validation(kNotASqliteBackup);
  // A file of 8 to 15 bytes is long enough for the magic but not for the 16-byte SQLite header, so
  // the head shrinks to the file's size; asking for more would end in a read error instead of a
  // refusal.
  std::string head(std::min<std::uint64_t>(size, kSqliteHeader.size()), '\0');
  // This reader is used for the head alone. The copy below opens a new one and so starts at the
  // first byte again.
  read_source(source, [&](SourceReader& in) { in.read_exact(head.data(), head.size()); });
  const bool encrypted = has_backup_magic(head);
  std::string key;
  if (encrypted) {
    key = password && !password->empty() ? *password : backup_password(storage);
    if (key.empty()) throw core::DomainError::validation("error.backup.password_required");
  } else if (!head.starts_with(kSqliteHeader)) {
    throw core::DomainError::validation(kNotASqliteBackup);
  }

  AdmittedBackup admitted;
  std::string plain_head;
  const WriteAll write = [&](const char* data, std::size_t n) {
    try {
      into.write_all(std::string_view(data, n));
    } catch (const std::exception& e) {
      // The write runs inside read_source, which takes a std::system_error for a failed read.
      // Wrapping the failure in a type of its own carries it past that handler to the one that
      // names the write.
      throw ScratchFailure{reason_of(e)};
    }
    // Pieces may be shorter than the header, so its bytes are gathered over several writes. Pieces
    // of 10 and 20 bytes add 10 and then 6.
    if (plain_head.size() < kSqliteHeader.size()) {
      plain_head.append(data, std::min(n, kSqliteHeader.size() - plain_head.size()));
    }
    admitted.bytes += n;
  };
  try {
    read_source(source, [&](SourceReader& in) {
      const ReadExact read = [&](char* to, std::size_t n) { in.read_exact(to, n); };
      if (encrypted) {
        admitted.installation_key = read_encrypted_backup(size, read, write, key);
      } else {
        copy_stream(size, read, write);
      }
    });
  } catch (const ScratchFailure& failure) {
    throw core::DomainError::storage(std::string(write_failure) + failure.reason);
  } catch (const BackupFileError& e) {
    if (e.kind() == BackupFileError::Kind::WrongPassword) {
      throw core::DomainError::validation("error.backup.wrong_password");
    }
    throw core::DomainError::validation(std::string("error.backup.decrypt_failed|msg=") + e.what());
  }
  // For an encrypted backup this is the first look at the decrypted content. A plain file is
  // checked again because it was opened a second time for the copy.
  if (!plain_head.starts_with(kSqliteHeader)) throw core::DomainError::validation(kNotASqliteBackup);
  return admitted;
}

BackupSource listed_backup_source(const storage::SqliteStorage& storage, const fs::path& database_path,
                                  std::string_view name) {
  const fs::path file = check_backup_filename(storage, database_path, name);
  try {
    return whole_file_source(file, BackupSource::Origin::BackupFolder);
  } catch (const std::system_error& e) {
    throw core::DomainError::storage("read backup: " + e.code().message());
  }
}

StagedRestore stage_backup(const storage::SqliteStorage& storage, const fs::path& database_path,
                           const BackupSource& source, const std::optional<std::string>& password) {
  fs::path folder = database_path.parent_path();
  if (folder.empty()) folder = ".";
  const fs::path pending = folder / kPendingRestoreName;
  const fs::path pending_key = folder / kPendingKeyName;
  if (source.size() < kBackupMagic.size()) throw core::DomainError::validation(kNotASqliteBackup);

  std::optional<TempFile> scratch;
  try {
    // The scratch file is made in the database's own folder because a rename cannot cross file
    // systems. If a later step throws, its guard removes it.
    scratch.emplace(folder, kRestoreScratch);
  } catch (const std::exception& e) {
    write_failed(reason_of(e));
  }
  const AdmittedBackup admitted = admit_backup(storage, source, password, *scratch, kWriteFailed);
  check_restorable_database(scratch->path());
  std::optional<TempFile> key_scratch;
  if (admitted.installation_key) {
    try {
      key_scratch.emplace(folder, kRestoreScratch);
      key_scratch->write_all(integrations::master_key_text(*admitted.installation_key));
    } catch (const std::exception& e) {
      write_failed(reason_of(e));
    }
  }

  const std::lock_guard lock(staging_mutex);
  try {
    // An earlier waiting database goes first, so that no start finds one beside a key that is
    // not its own.
    remove_if_there(pending);
    // The key goes in before its database. Should the process stop between the two renames, a key
    // waits alone, not an encrypted backup's database without its key.
    if (key_scratch) {
      key_scratch->commit_as(pending_key);
    } else {
      remove_if_there(pending_key);
    }
    scratch->commit_as(pending);
  } catch (const core::DomainError&) {
    // Errors from remove_if_there already carry the prefix; the handler below would add it a
    // second time.
    throw;
  } catch (const std::exception& e) {
    write_failed(reason_of(e));
  }
  sync_folder(folder);
  return {admitted.bytes, pending.string()};
}

}  // namespace brevanto::backup
