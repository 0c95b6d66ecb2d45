/*
 * Gathers the monitor's figures in one call: process and machine figures from the system sources,
 * sizes from the file system, and row counts and backup settings from the storage. The helpers
 * turn their own failures into zero, an empty value or a fallback, so one unreadable source leaves
 * the rest of the snapshot intact. The processor sample takes time within the call, so the figures
 * do not all belong to the same instant.
 */
#include "ops/monitor.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/unicode.h"
#include "core/version.h"

namespace brevanto::ops {
namespace {

namespace fs = std::filesystem;

// Goes through the same prefix handling as a value from the environment.
constexpr std::string_view kDefaultDatabaseUrl = "sqlite:./data/brevanto.db";
// The processor share is sampled over this interval within the request.
constexpr auto kCpuSampleInterval = std::chrono::milliseconds(200);

// The float in its shortest decimal form, so the JSON number reads as the 32-bit figure does.
std::optional<double> shortest_float(float value) {
  // JSON has no number for infinity or not-a-number.
  if (!std::isfinite(value)) return std::nullopt;
  char text[64];
  // Widening the float 0.1 directly would give 0.10000000149011612. Going through the text "0.1"
  // gives the double that prints as 0.1. The buffer is far longer than any shortest float.
  const auto written = std::to_chars(text, text + sizeof text, value);
  double widened = 0;
  std::from_chars(text, written.ptr, widened);
  return widened;
}

std::uint64_t size_or_zero(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  // On failure file_size returns the largest value of its type, so without this test a missing
  // file would count as enormous.
  return error ? 0 : size;
}

std::optional<std::string> modified_utc(const fs::path& path) {
  std::error_code error;
  const fs::file_time_type written = fs::last_write_time(path, error);
  if (error) return std::nullopt;
  // The file clock may count from another epoch than the system clock, so the time is converted
  // before it is formatted.
  return core::format_rfc3339_utc(
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::file_clock::to_sys(written)));
}

std::vector<TableRows> table_counts(const storage::SqliteStorage& storage) {
  std::vector<TableRows> counts;
  for (const std::string_view table : MONITORED_TABLES) {
    std::int64_t rows = 0;
    try {
      // Taken inside the try block, so a failure to get a connection also counts as 0 for this
      // table, and the connection is let go before the next one.
      auto conn = storage.acquire();
      // SQL cannot bind a table name as a parameter, so the name is joined into the text.
      rows = storage::query_int(*conn, "SELECT COUNT(*) FROM " + std::string(table));
    } catch (const std::exception&) {
      rows = 0;  // a missing table counts as empty; the others are still counted
    }
    counts.push_back({std::string(table), rows});
  }
  return counts;
}

// An optional "+" or "-" and decimal digits, nothing else; anything else, or an overflow, is 0.
std::int64_t whole_number_or_zero(std::string_view text) {
  // from_chars takes a leading "-" but no "+", so the plus is dropped here. The inner test keeps
  // "+-5" from being read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return 0;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end must be reached too: "12 MB" parses as 12 but stops early, and so gives 0.
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// Makes a missing setting and one stored as empty text look the same: null.
std::optional<std::string> unless_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

MonitoredBackup last_backup(const storage::SqliteStorage& storage) {
  auto setting = [&](const char* key, const char* fallback) {
    return storage::get_setting(storage, "default", key, fallback);
  };
  MonitoredBackup backup;
  backup.last_at = unless_empty(setting("monitor.last_backup_at", ""));
  backup.last_bytes = whole_number_or_zero(setting("monitor.last_backup_bytes", "0"));
  backup.last_duration_ms = whole_number_or_zero(setting("monitor.last_backup_duration_ms", "0"));
  backup.last_status = unless_empty(setting("monitor.last_backup_status", ""));
  backup.last_encrypted = setting("monitor.last_backup_encrypted", "false") == "true";
  return backup;
}

}  // namespace

std::string monitored_database_path() {
  const char* value = std::getenv("DATABASE_URL");
  // A value that is not valid UTF-8 is treated as if the variable were not set.
  std::string_view url = value != nullptr && core::is_valid_utf8(value) ? value : kDefaultDatabaseUrl;
  // Seven is the length of "sqlite:", so "sqlite:/srv/a.db" gives "/srv/a.db".
  if (url.size() >= 7 && url.starts_with("sqlite:")) return std::string(url.substr(7));
  return "./data/brevanto.db";
}

MonitorStatus system_monitor_status(const storage::SqliteStorage& storage, core::Timestamp started_at,
                                    const SystemSources& sources) {
  MonitorStatus status;
  status.process.pid = static_cast<std::uint32_t>(::getpid());
  const ProcessUse use = process_use(sources, status.process.pid, kCpuSampleInterval).value_or(ProcessUse{});
  status.process.rss_bytes = use.rss_bytes;
  status.process.vsz_bytes = use.vsz_bytes;
  status.process.cpu_pct = shortest_float(use.cpu_pct);

  const PhysicalMemory memory = physical_memory(sources);
  status.system = {memory.total_bytes, memory.available_bytes, physical_cores(sources).value_or(0),
                   os_name(sources).value_or("unknown")};

  MonitoredDatabase& database = status.database;
  database.path = monitored_database_path();
  database.db_bytes = size_or_zero(database.path);
  // SQLite names its companion files by adding to the full database name. They can be absent, and
  // then count as 0.
  database.wal_bytes = size_or_zero(database.path + "-wal");
  database.shm_bytes = size_or_zero(database.path + "-shm");
  database.total_bytes = database.db_bytes + database.wal_bytes + database.shm_bytes;
  database.modified = modified_utc(database.path);
  database.tables = table_counts(storage);

  const core::Timestamp now = core::now();
  // If the clock was set back behind the start, the difference is negative and the unsigned cast
  // would make it huge, so 0 is given. Part seconds are cut: 59.9 s gives 59.
  status.uptime_seconds =
      now > started_at ? static_cast<std::uint64_t>(
                             std::chrono::duration_cast<std::chrono::seconds>(now - started_at).count())
                       : 0;
  status.version = kVersion;
  status.backup = last_backup(storage);
  status.timestamp = core::format_rfc3339_utc(core::now());
  return status;
}

}  // namespace brevanto::ops
