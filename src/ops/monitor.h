#pragma once
// The system monitor: one snapshot of the server process, the machine, the database file with
// its write-ahead-log companions and the row counts of fixed tables, the uptime, the version
// and the last backup (the settings the backups write, backup/loop.h). It changes nothing, and
// after the caller's access check nothing fails it: what cannot be read is 0, null or
// "unknown".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "ops/system_info.h"
#include "storage/sqlite_storage.h"

namespace brevanto::ops {

// Counted over all companies; only these names ever reach the SQL text.
inline constexpr std::array<std::string_view, 14> MONITORED_TABLES = {
    "transactions", "transaction_lines", "ledger_accounts", "relations",     "journals",
    "vat_codes",    "documents",         "mailbox_messages", "audit_log",    "users",
    "user_invites", "approval_rules",    "approval_requests", "transaction_questions"};

struct MonitoredProcess {
  std::uint32_t pid = 0;
  std::uint64_t rss_bytes = 0;
  std::uint64_t vsz_bytes = 0;
  std::optional<double> cpu_pct;  // a 32-bit figure in its shortest decimal form; null when not finite
};

struct MonitoredSystem {
  std::uint64_t total_ram_bytes = 0;
  std::uint64_t available_ram_bytes = 0;
  std::uint32_t cpu_cores = 0;  // physical; 0 when unknown
  std::string os;               // "unknown" when unknown
};

struct TableRows {
  std::string table;
  std::int64_t rows = 0;
};

struct MonitoredDatabase {
  std::string path;
  std::uint64_t db_bytes = 0;
  std::uint64_t wal_bytes = 0;
  std::uint64_t shm_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::optional<std::string> modified;  // RFC 3339 UTC
  std::vector<TableRows> tables;
};

struct MonitoredBackup {
  std::optional<std::string> last_at;
  std::int64_t last_bytes = 0;
  std::int64_t last_duration_ms = 0;
  std::optional<std::string> last_status;
  bool last_encrypted = false;
};

struct MonitorStatus {
  MonitoredProcess process;
  MonitoredSystem system;
  MonitoredDatabase database;
  std::uint64_t uptime_seconds = 0;
  std::string version;
  MonitoredBackup backup;
  std::string timestamp;  // RFC 3339 UTC
};

// The database file named by DATABASE_URL (default "sqlite:./data/brevanto.db"): the rest after
// "sqlite:", or "./data/brevanto.db" for a value of another form.
std::string monitored_database_path();

// The snapshot, with uptime counted from started_at by the program's clock.
MonitorStatus system_monitor_status(const storage::SqliteStorage& storage, core::Timestamp started_at,
                                    const SystemSources& sources = {});

}  // namespace brevanto::ops
