/*
 * Carries out one scheduled backup round and works out the wait until the next. A round reads its
 * settings, writes the backup, records the monitor figures and then mails the outcome. Exceptions
 * from the sealing or the writing are turned into text, and whether a written backup exists picks
 * the success or the failure branch. The figures are stored before any mail setting is looked at,
 * so they do not depend on mail being configured.
 */
#include "backup/loop.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "core/clock.h"
#include "core/error.h"
#include "mail/send_email.h"
#include "mail/unsigned_setting.h"
#include "backup/file.h"
#include "backup/folder.h"
#include "backup/log.h"

namespace brevanto::backup {
namespace {

constexpr std::uint64_t kDefaultIntervalHours = 24;
// Zero hours would run rounds back to back; the top bound keeps the wait representable.
constexpr std::uint64_t kMinIntervalHours = 1;
// 24 * 366 = 8784 hours, a leap year.
constexpr std::uint64_t kMaxIntervalHours = 24 * 366;

constexpr const char* kMonitorDescription = "v0.80.0 monitor-stats \u2014 auto-written by backup loop";

std::string installation_setting(const storage::SqliteStorage& storage, const char* key, const char* default_value) {
  return storage::get_setting(storage, "default", key, default_value);
}

// The default serves twice: as text for the settings lookup, and as the result when the stored
// text does not parse.
std::uint64_t number_setting(const storage::SqliteStorage& storage, const char* key, std::uint64_t default_value) {
  return mail::parse_unsigned_setting(installation_setting(storage, key, std::to_string(default_value).c_str()))
      .value_or(default_value);
}

void mail_outcome(const storage::SqliteStorage& storage, const std::string& to, const char* subject,
                  const std::string& body, const char* failure_text) {
  // send_email hands back an error text on failure and nothing on success; a failure ends as a
  // warning, so mail trouble does not undo a finished backup.
  if (auto error = mail::send_email(storage, to, subject, body)) log()->warn("{}{}", failure_text, *error);
}

}  // namespace

std::chrono::seconds backup_interval(const storage::SqliteStorage& storage) {
  // Parsing comes before clamping: "0" becomes 1 and "100000" becomes 8784, while "abc" does not
  // parse and gives 24.
  const std::uint64_t hours =
      std::clamp(number_setting(storage, "backup_interval_hours", kDefaultIntervalHours), kMinIntervalHours,
                 kMaxIntervalHours);
  return std::chrono::hours(hours);
}

void run_backup_once(const storage::SqliteStorage& storage, const std::filesystem::path& database_path) {
  // The comparison is exact, so "TRUE" or "1" leaves the backup off.
  if (installation_setting(storage, "backup_enabled", "false") != "true") return;
  const std::filesystem::path dir = backup_dir(storage, database_path);
  const std::uint64_t keep_count = backup_keep_count(storage);

  // A steady clock keeps the duration right when the system time is adjusted during the backup.
  const auto started = std::chrono::steady_clock::now();
  std::optional<BackupWritten> written;
  std::string error;
  // A password that is set but does not open (sealed under another installation's key) fails
  // the backup: it is never written plain instead.
  bool encrypted = true;
  // When backup_sealing throws, encrypted keeps its initial true, so the round is recorded as a
  // failed encrypted backup and not as a plain one. A throw from either call leaves written empty,
  // which selects the failure branch below.
  try {
    const std::optional<BackupSealing> sealing = backup_sealing(storage);
    encrypted = sealing.has_value();
    written = write_backup(database_path, dir, keep_count, sealing);
  } catch (const core::DomainError& e) {
    error = e.text();
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Taken before the mail is sent, so it covers the sealing, the writing and the pruning inside
  // write_backup, but no mail delivery.
  const auto duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());

  if (written) {
    // Must stay ahead of the early returns below, which would otherwise skip the figures whenever
    // no success mail is wanted.
    write_backup_monitor_stats(storage, written->bytes, duration_ms, encrypted, true);
    if (installation_setting(storage, "backup_notify_success", "false") != "true") return;
    const std::string to = installation_setting(storage, "notification_email", "");
    if (to.empty()) return;
    mail_outcome(storage, to, "Brevanto - Backup geslaagd",
                 "Backup aangemaakt: " + written->path.filename().string() + " (" + std::to_string(written->bytes) +
                     " bytes)",
                 "Failed to send backup success email: ");
  } else {
    // A failure stores 0 bytes and a new time as well, so the monitor rows describe the latest
    // attempt, not the latest good backup.
    write_backup_monitor_stats(storage, 0, duration_ms, encrypted, false);
    const std::string to = installation_setting(storage, "notification_email", "");
    if (to.empty()) return;
    mail_outcome(storage, to, "Brevanto - Backup mislukt",
                 "De automatische backup is mislukt: " + error + "\n\nControleer de backup instellingen.",
                 "Failed to send backup failure email: ");
  }
}

void write_backup_monitor_stats(const storage::SqliteStorage& storage, std::uint64_t bytes,
                                std::uint64_t duration_ms, bool encrypted, bool ok) {
  const std::pair<const char*, std::string> rows[] = {
      {"monitor.last_backup_at", core::format_rfc3339_utc(core::now())},
      {"monitor.last_backup_bytes", std::to_string(bytes)},
      {"monitor.last_backup_duration_ms", std::to_string(duration_ms)},
      {"monitor.last_backup_status", ok ? "ok" : "failed"},
      {"monitor.last_backup_encrypted", encrypted ? "true" : "false"},
  };
  for (const auto& [key, value] : rows) {
    // The try sits inside the loop so that one failing row does not stop the rows after it. The
    // rows are written by separate statements, so a reader may briefly see figures from two rounds
    // side by side.
    try {
      auto conn = storage.acquire();
      storage::execute(*conn,
                       "INSERT OR REPLACE INTO settings (company_id, key, value, description) "
                       "VALUES ('default', ?1, ?2, ?3)",
                       key, value, kMonitorDescription);
    } catch (const std::exception&) {
      // The figures are informative; the round goes on without this one.
    }
  }
}

}  // namespace brevanto::backup
