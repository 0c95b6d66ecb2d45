/*
 * Makes backups of a database in a folder, prepares plain or encrypted copies in spool files, and
 * removes old backups. write_backup takes a snapshot into a scratch file, encrypts it into a
 * second one when a password is set, commits the result under an unused name and then prunes.
 * live_snapshot takes the same kind of snapshot but hands it to spool_backup_file. Both encrypted
 * routes meet in encrypt_database_file, which streams a file into a callback. Much of the error
 * handling exists to tell reading, encrypting and writing failures apart before they become
 * storage errors.
 */
#include "backup/file.h"

#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <algorithm>
#include <vector>

#include "core/clock.h"
#include "core/error.h"
#include "core/unicode.h"
#include "backup/crypto.h"
#include "backup/log.h"
#include "backup/snapshot.h"
#include "backup/source.h"
#include "backup/temp_file.h"

namespace brevanto::backup {
namespace fs = std::filesystem;
namespace {

// Creates the directory with its parents; the directory itself becomes owner-only when
// this call made it (an existing folder keeps the rights its owner gave it).
void create_backup_dir(const fs::path& dir) {
  // Asked first, because after create_directories the directory exists either way.
  const bool existed = fs::exists(dir);
  fs::create_directories(dir);
  if (!existed) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
}

// Being noreturn, it lets functions that return a value end a catch block here without a return
// statement. The encrypted path passes false for `log_it`, so its errors are thrown without being
// logged here.
[[noreturn]] void fail(const std::string& text, bool log_it) {
  if (log_it) log()->error("{}", text);
  throw core::DomainError::storage(text);
}

// A backup of the same local minute, or of that minute an hour earlier in the repeated hour of
// autumn, may hold the name already: this one then takes the first free "_2", "_3", ... after
// the minute. The file is never replaced, and carries the moment it was written as its time.
constexpr int kNamesPerMinute = 100;

struct BackupName {
  std::string stem;  // "brevanto_" + the local minute
  const char* extension;
  core::Timestamp written_at;
};

fs::path commit_backup(TempFile& file, const fs::path& dir, const BackupName& name) {
  for (int n = 1; n <= kNamesPerMinute; ++n) {
    // The number goes before the extension, so "_2.db" still ends in a way is_backup_file_name
    // accepts. The names run from the bare stem to "_100".
    const fs::path target = dir / (name.stem + (n == 1 ? "" : "_" + std::to_string(n)) + name.extension);
    // A false result moves on to the next name; an exception ends the search and reaches the
    // caller's handler.
    if (file.commit_as_new(target, name.written_at)) return target;
  }
  // With all 100 names refused, this surfaces as a "file exists" error, which both callers turn
  // into a storage failure.
  throw std::system_error(EEXIST, std::generic_category());
}

BackupWritten write_plain(const fs::path& database, const fs::path& dir, const BackupName& name) {
  try {
    TempFile temp(dir, kSnapshotScratch);
    snapshot_database(database, temp.path());
    const std::uint64_t bytes = fs::file_size(temp.path());
    return {commit_backup(temp, dir, name), bytes};
  } catch (const std::exception& e) {
    fail("Backup failed: " + reason_of(e), true);
  }
}

// A failed write of the encrypted file, told apart from a failed read of the snapshot.
struct WriteFailure {
  std::string reason;
};

BackupWritten write_encrypted(const fs::path& database, const fs::path& dir, const BackupName& name,
                              const BackupSealing& sealing) {
  // Held in an optional outside the try block, so that the snapshot outlives the handler that
  // names its errors and is still there to be encrypted. `file` below is held the same way.
  std::optional<TempFile> snapshot;
  try {
    snapshot.emplace(dir, kSnapshotScratch);
    snapshot_database(database, snapshot->path());
  } catch (const std::exception& e) {
    fail("Failed to read db: " + reason_of(e), false);
  }
  std::optional<TempFile> file;
  try {
    file.emplace(dir, kEncryptedScratch);
  } catch (const std::exception& e) {
    fail("Failed to write encrypted backup: " + reason_of(e), false);
  }
  std::uint64_t bytes = 0;
  try {
    encrypt_database_file(snapshot->path(), sealing, [&](const char* data, std::size_t n) {
      try {
        file->write_all(std::string_view(data, n));
      } catch (const std::exception& e) {
        // Reading the snapshot can also raise std::system_error inside the same call. Wrapping
        // write errors in a type that is not a std::exception keeps them out of the handlers for
        // read and encryption errors below.
        throw WriteFailure{reason_of(e)};
      }
      // Counts encrypted bytes, not database bytes: a 1000-byte snapshot gives 48 + 32 + 1000 + 16
      // = 1096.
      bytes += n;
    });
  } catch (const WriteFailure& failure) {
    fail("Failed to write encrypted backup: " + failure.reason, false);
  } catch (const BackupFileError& e) {
    fail(std::string("Failed to encrypt backup: ") + e.what(), false);
  } catch (const std::system_error& e) {
    fail("Failed to read db: " + reason_of(e), false);
  }
  try {
    return {commit_backup(*file, dir, name), bytes};
  } catch (const std::exception& e) {
    fail("Failed to write encrypted backup: " + reason_of(e), false);
  }
}

// A file's modification time (seconds and nanoseconds since 1970): the moment the backup was
// written. Nothing when the file cannot be read.
using WrittenAt = std::pair<std::int64_t, std::int64_t>;
std::optional<WrittenAt> written_at(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return WrittenAt{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

}  // namespace

// Decides which files prune_backups may delete, so other files in the folder are left alone. The
// middle of the name is not checked: "brevanto_x.db" and "brevanto_x.db.enc" pass,
// "brevanto_x.db-wal" does not. A name that sanitize_utf8 would alter is refused.
bool is_backup_file_name(std::string_view name) {
  const auto ends_with = [&](std::string_view suffix) {
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
  };
  return name.substr(0, 9) == "brevanto_" && (ends_with(".db") || ends_with(".db.enc")) &&
         core::sanitize_utf8(name) == name;
}

fs::path default_backup_dir(const fs::path& database_path) {
  // An empty path, or one ending in a slash, names no file and falls back to "./backups".
  // "data/app.db" gives "data/backups", and a bare "app.db" gives the relative "backups".
  if (database_path.empty() || !database_path.has_filename()) return fs::path(".") / "backups";
  return database_path.parent_path() / "backups";
}

BackupWritten write_backup(const fs::path& database_path, const fs::path& backup_dir, std::uint64_t keep_count,
                           const std::optional<BackupSealing>& sealing) {
  try {
    create_backup_dir(backup_dir);
  } catch (const std::exception& e) {
    fail("Failed to create backup directory: " + reason_of(e), true);
  }
  // Read once, so that the name and the file's modification time come from the same moment.
  const core::Timestamp now = core::now();
  // An empty password counts as no sealing, and the backup is then written plain.
  const bool encrypted = sealing && !sealing->password.empty();
  // "%Y-%m-%d_%H-%M-%S" without its seconds.
  const BackupName name{"brevanto_" + core::format_local_file_stamp(now).substr(0, 16),
                        encrypted ? ".db.enc" : ".db", now};

  const BackupWritten written = encrypted ? write_encrypted(database_path, backup_dir, name, *sealing)
                                          : write_plain(database_path, backup_dir, name);
  log()->info("{}{}", encrypted ? "Encrypted backup created: " : "Backup created: ", written.path.string());
  // Pruning comes after the new backup is in place, so a failed backup deletes nothing.
  prune_backups(backup_dir, keep_count, written.path);
  return written;
}

// Always passes the installation key, so the result has the second layout, and leaves the costs at
// kBackupWriterCosts. The call is synchronous, which is why the lambda may hold the local reader
// by reference.
void encrypt_database_file(const fs::path& plain, const BackupSealing& sealing, const WriteAll& write) {
  const BackupSource source = whole_file_source(plain, BackupSource::Origin::BackupFolder);
  SourceReader reader(source);
  write_encrypted_backup(
      source.size(), [&](char* into, std::size_t n) { reader.read_exact(into, n); }, write, sealing.password,
      &sealing.installation_key);
}

// A null `sealing` means a byte-for-byte copy. Read errors leave as they were thrown, so a caller
// can still tell them from spool errors, which `written` turns into storage errors on the spot.
std::shared_ptr<core::SpoolFile> spool_backup_file(const fs::path& file, const fs::path& folder,
                                                   const BackupSealing* sealing) {
  auto out = std::make_shared<core::SpoolFile>(folder);
  // The disk refusing the copy is the server's fault, not a missing file's.
  const auto written = [&](const auto& fill) {
    try {
      fill();
    } catch (const std::system_error& e) {
      throw core::DomainError::storage("download file: " + e.code().message());
    }
  };
  const WriteAll write = [&](const char* data, std::size_t n) { written([&] { out->write(std::string_view(data, n)); }); };
  if (sealing == nullptr) {
    const BackupSource source = whole_file_source(file, BackupSource::Origin::BackupFolder);
    SourceReader reader(source);
    copy_stream(source.size(), [&](char* into, std::size_t n) { reader.read_exact(into, n); }, write);
  } else {
    try {
      encrypt_database_file(file, *sealing, write);
    } catch (const BackupFileError& e) {
      throw core::DomainError::storage(std::string("backup encrypt: ") + e.what());
    }
  }
  // Bytes still buffered may be refused only at this point, so the flush goes through the same
  // translation as the writes.
  written([&] { out->flush(); });
  return out;
}

std::shared_ptr<core::SpoolFile> live_snapshot(const fs::path& database_path,
                                               const std::optional<BackupSealing>& sealing) {
  fs::path folder = database_path.parent_path();
  // A bare file name has an empty parent path, which stands for the current directory.
  if (folder.empty()) folder = ".";
  std::optional<TempFile> copy;
  try {
    copy.emplace(folder, kSnapshotScratch);
    snapshot_database(database_path, copy->path());
  } catch (const std::exception& e) {
    throw core::DomainError::storage("snapshot failed: " + reason_of(e));
  }
  try {
    // The spool file holds its own copy of the data, so the scratch snapshot is needed only until
    // this call returns.
    return spool_backup_file(copy->path(), folder, sealing ? &*sealing : nullptr);
  } catch (const std::system_error& e) {
    throw core::DomainError::storage("read snapshot: " + reason_of(e));
  }
}

void prune_backups(const fs::path& backup_dir, std::uint64_t keep_count, const fs::path& just_written) {
  // A count of 0 is raised to 1, so pruning never aims to empty the folder.
  const std::uint64_t keep = std::max<std::uint64_t>(keep_count, 1);
  std::error_code ec;
  fs::directory_iterator it(backup_dir, ec);
  if (ec) return;
  std::vector<std::pair<WrittenAt, std::string>> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A listing error ends the scan, and pruning goes on with the files gathered so far.
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!is_backup_file_name(name)) continue;
    // A file whose time cannot be read is neither counted nor removed.
    if (const std::optional<WrittenAt> at = written_at(it->path())) files.emplace_back(*at, std::move(name));
  }
  if (files.size() <= keep) return;
  // Oldest first by the moment written, not by the name: local names repeat and go back an hour
  // in autumn.
  std::sort(files.begin(), files.end());
  // With 12 files and 10 to keep, the excess is 2 and the two oldest go. The early return above
  // keeps this subtraction from wrapping around.
  std::uint64_t excess = files.size() - keep;
  const std::string protected_name = just_written.filename().string();
  for (const auto& [at, name] : files) {
    if (excess == 0) break;
    // After the clock is set back, the new backup can sort among the oldest. It is skipped without
    // lowering the excess, so the next file goes instead.
    if (name == protected_name) continue;
    // Lowered before the removal is tried, so a file that cannot be deleted does not cost a newer
    // one its place.
    --excess;
    const fs::path path = backup_dir / name;
    // remove also returns false, with no error set, when the file has already gone; the warning
    // then says "not found".
    if (fs::remove(path, ec)) {
      log()->info("Removed old backup: {}", path.string());
    } else {
      log()->warn("Failed to remove old backup {}: {}", path.string(), ec ? ec.message() : "not found");
    }
  }
}

}  // namespace brevanto::backup
