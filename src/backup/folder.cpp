/*
 * Finds the backup folder from the stored settings, lists, fetches and deletes the backups in it,
 * and clears scratch files left behind. The settings are read from storage again when a call needs
 * them, so a change takes effect without a restart. A requested name is tested before it is joined
 * to the folder. For a download, the password and the installation's key form the sealing, and the
 * first bytes of the file decide whether it is still applied.
 */
#include "backup/folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "backup/crypto.h"
#include "backup/file.h"
#include "backup/source.h"
#include "backup/temp_file.h"
#include "backup/wire.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/owned_files.h"
#include "integrations/error.h"
#include "mail/unsigned_setting.h"
#include "settings/secrets.h"

namespace brevanto::backup {
namespace fs = std::filesystem;
namespace {

// Used when the stored text does not parse. The "7" in backup_keep_count is the default passed to
// the settings lookup, so both must change together.
constexpr std::uint64_t kDefaultKeepCount = 7;

std::string setting(const storage::SqliteStorage& storage, const char* key, const char* default_value) {
  return storage::get_setting(storage, "default", key, default_value);
}

// The modification time in whole UTC seconds; empty before 1970.
std::string modified_text(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return "";
  return core::format_rfc3339_utc(core::Timestamp(std::chrono::seconds(st.st_mtim.tv_sec)));
}

}  // namespace

fs::path backup_dir(const storage::SqliteStorage& storage, const fs::path& database_path) {
  const std::string configured = setting(storage, "backup_path", "");
  return configured.empty() ? default_backup_dir(database_path) : fs::path(configured);
}

std::size_t remove_abandoned_scratch_files(const storage::SqliteStorage& storage, const fs::path& database_path) {
  fs::path database_folder = database_path.parent_path();
  // A bare name such as "data.db" has an empty parent path; "." makes the scan look in the current
  // folder.
  if (database_folder.empty()) database_folder = ".";
  std::vector<fs::path> folders{database_folder};
  try {
    // The database folder is already in the list, so it is still cleaned when this lookup throws.
    folders.push_back(backup_dir(storage, database_path));
  } catch (const std::exception&) {
    // without its setting, the backup folder waits for the next start
  }
  std::size_t removed = 0;
  for (const fs::path& folder : folders) {
    removed += core::remove_abandoned_files(folder, {kSnapshotScratch, kEncryptedScratch, kRestoreScratch});
  }
  return removed;
}

std::uint64_t backup_keep_count(const storage::SqliteStorage& storage) {
  // A stored "0" parses and is returned as 0; the lower bound of one kept file is applied by
  // prune_backups.
  return mail::parse_unsigned_setting(setting(storage, "backup_keep_count", "7")).value_or(kDefaultKeepCount);
}

std::string backup_password(const storage::SqliteStorage& storage) {
  return settings::get_secret_setting(storage, "default", "backup_encryption_password", "");
}

std::optional<BackupSealing> backup_sealing(const storage::SqliteStorage& storage) {
  std::string password = backup_password(storage);
  // Returning before the key is requested lets plain backups work without it.
  if (password.empty()) return std::nullopt;
  try {
    return BackupSealing{std::move(password), integrations::ensure_master_key(storage)};
  } catch (const integrations::IntegrationError& e) {
    // Rethrown as a DomainError so that callers get the same error type as for a password that
    // does not open.
    throw core::DomainError::storage(std::string("secrets' key: ") + e.what());
  }
}

// Both tests are needed: "brevanto_/../../x.db" has the right beginning and ending, and only the
// bare-name test rejects it.
bool is_requestable_backup_name(std::string_view name) { return is_bare_file_name(name) && is_backup_file_name(name); }

fs::path check_backup_filename(const storage::SqliteStorage& storage, const fs::path& database_path,
                               std::string_view name) {
  if (!is_requestable_backup_name(name)) throw core::DomainError::validation("error.backup.invalid_filename");
  const fs::path path = backup_dir(storage, database_path) / name;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw core::DomainError::not_found("Backup", std::string(name));
  return path;
}

BackupListing list_backups(const storage::SqliteStorage& storage, const fs::path& database_path) {
  const fs::path dir = backup_dir(storage, database_path);
  BackupListing listing{dir.string(), {}};
  std::error_code ec;
  if (!fs::exists(dir, ec)) return listing;
  fs::directory_iterator it(dir, ec);
  // A failed open leaves the iterator equal to the end, so without this check an unreadable folder
  // would look like an empty one.
  if (ec) throw core::DomainError::storage("read_dir failed: " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    struct stat st {};
    // The name is tested first, so other files cost no stat call. A backup deleted since the
    // folder was read fails the stat and is left out.
    if (!is_backup_file_name(name) || ::stat(it->path().c_str(), &st) != 0) continue;
    listing.items.push_back({name, it->path().string(), static_cast<std::uint64_t>(st.st_size), modified_text(st)});
  }
  // The stamp runs from year to minute in fixed width, so text order follows time from one minute
  // to the next: "brevanto_2025-03-02_09-00.db" sorts before "brevanto_2025-03-01_23-59.db"
  // because the day "02" is greater.
  std::stable_sort(listing.items.begin(), listing.items.end(),
                   [](const BackupFileEntry& a, const BackupFileEntry& b) { return a.filename > b.filename; });
  return listing;
}

BackupDownload backup_download(const storage::SqliteStorage& storage, const fs::path& database_path,
                               const std::optional<std::string>& filename) {
  if (!filename) {
    // Read before the snapshot is taken, so a password that does not open ends the call before the
    // database is copied.
    const std::optional<BackupSealing> sealing = backup_sealing(storage);
    return {"brevanto_live_" + core::format_local_file_stamp(core::now()) + ".db" + (sealing ? ".enc" : ""),
            live_snapshot(database_path, sealing)};
  }
  if (!is_requestable_backup_name(*filename)) throw core::DomainError::validation("Ongeldige bestandsnaam");
  const fs::path path = backup_dir(storage, database_path) / *filename;
  // Shared by the two reads below, since the file can still disappear between the look at its head
  // and the copy.
  const auto unreadable = [&](const std::system_error& e) {
    return core::DomainError::not_found("Backup file", path.string() + ": " + e.code().message());
  };
  std::string head;
  try {
    const BackupSource source = whole_file_source(path, BackupSource::Origin::BackupFolder);
    // A file shorter than the magic gives a shorter head, down to an empty one, so read_exact is
    // not asked for more bytes than the source reported.
    head.resize(std::min<std::uint64_t>(source.size(), kBackupMagic.size()));
    SourceReader(source).read_exact(head.data(), head.size());
  } catch (const std::system_error& e) {
    throw unreadable(e);
  }
  std::optional<BackupSealing> sealing = backup_sealing(storage);
  // The content decides, not the ".enc" in the name. Dropping the sealing here keeps an encrypted
  // file from being encrypted a second time.
  if (has_backup_magic(head)) sealing.reset();
  fs::path folder = database_path.parent_path();
  if (folder.empty()) folder = ".";
  // Built after the reset above, so ".enc" is added only when this call encrypts.
  BackupDownload download{*filename + (sealing ? ".enc" : ""), nullptr};
  try {
    download.file = spool_backup_file(path, folder, sealing ? &*sealing : nullptr);
  } catch (const std::system_error& e) {
    throw unreadable(e);
  }
  return download;
}

void delete_backup(const storage::SqliteStorage& storage, const fs::path& database_path, std::string_view name) {
  const fs::path path = check_backup_filename(storage, database_path, name);
  if (::unlink(path.c_str()) != 0) throw core::DomainError::storage(std::string("delete failed: ") + std::strerror(errno));
}

}  // namespace brevanto::backup
