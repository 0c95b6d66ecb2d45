#include "backup/staging.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>

#include "backup/crypto.h"
#include "backup/folder.h"
#include "backup/restorable.h"
#include "backup/restore.h"
#include "backup/temp_file.h"
#include "core/error.h"
#include "core/file.h"

namespace brevanto::backup {
namespace fs = std::filesystem;
namespace {

// Renames into the waiting name take turns, so the last staging to finish is the one in place.
std::mutex staging_mutex;

constexpr std::size_t kCopyPiece = std::size_t{1} << 20;

// A failed write to the scratch file, told apart from a failed read of the source.
struct ScratchFailure {
  std::string reason;
};

// The source's stretches, one after the other.
class SourceReader {
 public:
  explicit SourceReader(const BackupSource& source) : source_(source) {
    fd_ = ::open(source.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category());
  }
  ~SourceReader() { ::close(fd_); }
  SourceReader(const SourceReader&) = delete;
  SourceReader& operator=(const SourceReader&) = delete;

  void read_exact(char* into, std::size_t n) {
    while (n > 0) {
      if (range_ == source_.ranges.size()) throw std::system_error(std::make_error_code(std::errc::io_error));
      const ByteRange& range = source_.ranges[range_];
      if (done_ == range.size) {
        ++range_;
        done_ = 0;
        continue;
      }
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, range.size - done_));
      const ssize_t got = ::pread(fd_, into, want, static_cast<off_t>(range.offset + done_));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw std::system_error(errno, std::generic_category());
      // The file ends before the stretch does: it changed under us.
      if (got == 0) throw std::system_error(std::make_error_code(std::errc::io_error));
      into += got;
      n -= static_cast<std::size_t>(got);
      done_ += static_cast<std::uint64_t>(got);
    }
  }

 private:
  const BackupSource& source_;
  int fd_ = -1;
  std::size_t range_ = 0;
  std::uint64_t done_ = 0;
};

// Runs `use` over a fresh reader of the source; a failed read becomes the source's refusal.
void read_source(const BackupSource& source, const std::function<void(SourceReader&)>& use) {
  try {
    SourceReader reader(source);
    use(reader);
  } catch (const std::system_error& e) {
    if (source.origin == BackupSource::Origin::Upload) throw core::DomainError::import_error("read: " + reason_of(e));
    throw core::DomainError::storage("read backup: " + reason_of(e));
  }
}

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

std::uint64_t BackupSource::size() const {
  std::uint64_t total = 0;
  for (const ByteRange& range : ranges) total += range.size;
  return total;
}

BackupSource listed_backup_source(const storage::SqliteStorage& storage, const fs::path& database_path,
                                  std::string_view name) {
  BackupSource source{check_backup_filename(storage, database_path, name), {}, BackupSource::Origin::BackupFolder};
  std::error_code ec;
  const std::uint64_t size = fs::file_size(source.file, ec);
  if (ec) throw core::DomainError::storage("read backup: " + ec.message());
  source.ranges.push_back({0, size});
  return source;
}

StagedRestore stage_backup(const storage::SqliteStorage& storage, const fs::path& database_path,
                           const BackupSource& source, const std::optional<std::string>& password) {
  fs::path folder = database_path.parent_path();
  if (folder.empty()) folder = ".";
  const fs::path pending = folder / kPendingRestoreName;
  const std::uint64_t size = source.size();
  if (size < kBackupMagic.size()) throw core::DomainError::validation(kNotASqliteBackup);

  std::string head(std::min<std::uint64_t>(size, kSqliteHeader.size()), '\0');
  read_source(source, [&](SourceReader& in) { in.read_exact(head.data(), head.size()); });
  const bool encrypted = has_backup_magic(head);
  std::string key;
  if (encrypted) {
    key = password && !password->empty() ? *password : backup_password(storage);
    if (key.empty()) throw core::DomainError::validation("error.backup.password_required");
  } else if (!head.starts_with(kSqliteHeader)) {
    throw core::DomainError::validation(kNotASqliteBackup);
  }

  std::optional<TempFile> scratch;
  try {
    scratch.emplace(folder, kRestoreScratch);
  } catch (const std::exception& e) {
    write_failed(reason_of(e));
  }
  std::uint64_t written = 0;
  std::string plain_head;
  const WriteAll write = [&](const char* data, std::size_t n) {
    try {
      scratch->write_all(std::string_view(data, n));
    } catch (const std::exception& e) {
      throw ScratchFailure{reason_of(e)};
    }
    if (plain_head.size() < kSqliteHeader.size()) {
      plain_head.append(data, std::min(n, kSqliteHeader.size() - plain_head.size()));
    }
    written += n;
  };
  try {
    read_source(source, [&](SourceReader& in) {
      if (encrypted) {
        read_encrypted_backup(size, [&](char* into, std::size_t n) { in.read_exact(into, n); }, write, key);
      } else {
        std::string buffer(std::min<std::uint64_t>(size, kCopyPiece), '\0');
        for (std::uint64_t left = size; left > 0;) {
          const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
          in.read_exact(buffer.data(), piece);
          write(buffer.data(), piece);
          left -= piece;
        }
      }
    });
  } catch (const ScratchFailure& failure) {
    write_failed(failure.reason);
  } catch (const BackupFileError& e) {
    if (e.kind() == BackupFileError::Kind::WrongPassword) {
      throw core::DomainError::validation("error.backup.wrong_password");
    }
    throw core::DomainError::validation(std::string("error.backup.decrypt_failed|msg=") + e.what());
  }
  if (!plain_head.starts_with(kSqliteHeader)) throw core::DomainError::validation(kNotASqliteBackup);
  check_restorable_database(scratch->path());

  const std::lock_guard lock(staging_mutex);
  try {
    scratch->commit_as(pending);
  } catch (const std::exception& e) {
    write_failed(reason_of(e));
  }
  sync_folder(folder);
  return {written, pending.string()};
}

}  // namespace brevanto::backup
