#include "backup/file.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <vector>

#include "core/clock.h"
#include "core/error.h"
#include "core/file.h"
#include "core/unicode.h"
#include "backup/crypto.h"
#include "backup/log.h"
#include "backup/snapshot.h"
#include "backup/temp_file.h"

namespace brevanto::backup {
namespace fs = std::filesystem;
namespace {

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
    TempFile temp(dir, kSnapshotScratch);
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
    TempFile temp(dir, kEncryptedScratch);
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
