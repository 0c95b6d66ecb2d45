#include "backup/file.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/clock.h"
#include "core/error.h"
#include "core/file.h"
#include "core/unicode.h"
#include "backup/crypto.h"
#include "backup/log.h"
#include "backup/snapshot.h"

namespace brevanto::backup {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void throw_errno() { throw std::system_error(errno, std::generic_category()); }

// The system's text for file errors, SQLite's for database errors.
std::string reason_of(const std::exception& e) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) return system->code().message();
  return e.what();
}

// A file made owner-only (0600) under a fresh name in the backup directory; removed when
// the guard ends unless it was renamed into place. The names begin with "." and never end
// in ".db", so neither listings nor the retention pass take them for backups.
class TempFile {
 public:
  TempFile(const fs::path& dir, const std::string& prefix) {
    std::string name = (dir / (prefix + "XXXXXX")).string();
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) throw_errno();
    path_ = name;
  }
  ~TempFile() {
    close();
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const fs::path& path() const { return path_; }

  void write_all(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw_errno();
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Flushes the content to disk and moves the file to its final name (replacing one there).
  void commit_as(const fs::path& target) {
    if (::fsync(fd_) != 0) throw_errno();
    close();
    fs::rename(path_, target);
    path_.clear();
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

// A folder made owner-only (0700) under a fresh name, removed with its content when the guard ends.
class TempFolder {
 public:
  TempFolder(const fs::path& parent, const std::string& prefix) {
    std::string name = (parent / (prefix + "XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) throw_errno();
    path_ = name;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Creates the directory with its parents; the directory itself becomes owner-only when
// this call made it (an existing folder keeps the rights its owner gave it).
void create_backup_dir(const fs::path& dir) {
  const bool existed = fs::exists(dir);
  fs::create_directories(dir);
  if (!existed) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
}

[[noreturn]] void fail(const std::string& text, bool log_it) {
  if (log_it) log()->error("{}", text);
  throw core::DomainError::storage(text);
}

BackupWritten write_plain(const fs::path& database, const fs::path& dir, const fs::path& target) {
  try {
    TempFile temp(dir, ".brevanto_snapshot_");
    snapshot_database(database, temp.path());
    const std::uint64_t bytes = fs::file_size(temp.path());
    temp.commit_as(target);
    return {target, bytes};
  } catch (const std::exception& e) {
    fail("Backup failed: " + reason_of(e), true);
  }
}

BackupWritten write_encrypted(const fs::path& database, const fs::path& dir, const fs::path& target,
                              const std::string& password) {
  std::string plaintext;
  try {
    plaintext = read_database_snapshot(database, dir);
  } catch (const std::exception& e) {
    fail("Failed to read db: " + reason_of(e), false);
  }
  std::string file;
  try {
    file = write_encrypted_backup(plaintext, password);
  } catch (const BackupFileError& e) {
    fail(std::string("Failed to encrypt backup: ") + e.what(), false);
  }
  try {
    TempFile temp(dir, ".brevanto_encrypted_");
    temp.write_all(file);
    temp.commit_as(target);
  } catch (const std::exception& e) {
    fail("Failed to write encrypted backup: " + reason_of(e), false);
  }
  return {target, file.size()};
}

}  // namespace

bool is_backup_file_name(std::string_view name) {
  const auto ends_with = [&](std::string_view suffix) {
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
  };
  return name.substr(0, 9) == "brevanto_" && (ends_with(".db") || ends_with(".db.enc")) &&
         core::sanitize_utf8(name) == name;
}

fs::path default_backup_dir(const fs::path& database_path) {
  if (database_path.empty() || !database_path.has_filename()) return fs::path(".") / "backups";
  return database_path.parent_path() / "backups";
}

BackupWritten write_backup(const fs::path& database_path, const fs::path& backup_dir, std::uint64_t keep_count,
                           const std::optional<std::string>& password) {
  try {
    create_backup_dir(backup_dir);
  } catch (const std::exception& e) {
    fail("Failed to create backup directory: " + reason_of(e), true);
  }
  // "%Y-%m-%d_%H-%M-%S" without its seconds.
  const std::string stamp = core::format_local_file_stamp(core::now()).substr(0, 16);
  const bool encrypted = password && !password->empty();
  const fs::path target = backup_dir / ("brevanto_" + stamp + (encrypted ? ".db.enc" : ".db"));

  const BackupWritten written = encrypted ? write_encrypted(database_path, backup_dir, target, *password)
                                          : write_plain(database_path, backup_dir, target);
  log()->info("{}{}", encrypted ? "Encrypted backup created: " : "Backup created: ", written.path.string());
  prune_backups(backup_dir, keep_count, written.path);
  return written;
}

std::string live_snapshot(const fs::path& database_path) {
  std::optional<TempFolder> folder;
  fs::path copy;
  try {
    folder.emplace(fs::temp_directory_path(), "brevanto_snapshot_");
    copy = folder->path() / "snapshot.db";
    snapshot_database(database_path, copy);
  } catch (const std::exception& e) {
    throw core::DomainError::storage("snapshot failed: " + reason_of(e));
  }
  try {
    return core::read_whole_file(copy);
  } catch (const std::exception& e) {
    throw core::DomainError::storage("read snapshot: " + reason_of(e));
  }
}

void prune_backups(const fs::path& backup_dir, std::uint64_t keep_count, const fs::path& just_written) {
  const std::uint64_t keep = std::max<std::uint64_t>(keep_count, 1);
  std::error_code ec;
  fs::directory_iterator it(backup_dir, ec);
  if (ec) return;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (is_backup_file_name(name)) names.push_back(std::move(name));
  }
  if (names.size() <= keep) return;
  // Byte order of the names: oldest first for names of the dated form.
  std::sort(names.begin(), names.end());
  std::uint64_t excess = names.size() - keep;
  const std::string protected_name = just_written.filename().string();
  for (const std::string& name : names) {
    if (excess == 0) break;
    if (name == protected_name) continue;
    --excess;
    const fs::path path = backup_dir / name;
    if (fs::remove(path, ec)) {
      log()->info("Removed old backup: {}", path.string());
    } else {
      log()->warn("Failed to remove old backup {}: {}", path.string(), ec ? ec.message() : "not found");
    }
  }
}

}  // namespace brevanto::backup
