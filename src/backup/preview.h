#pragma once
// The comparison of a listed backup with the live database, before a restore: the row counts
// of ten tables and the debit totals per fiscal year on both sides, over every company. The
// backup is read through a copy in a private folder, opened read-only as outside data; nothing
// is changed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/sqlite_storage.h"

struct sqlite3;

namespace brevanto::backup {

struct TableCount {
  std::string table;
  std::int64_t backup = 0;
  std::int64_t current = 0;
  std::int64_t delta = 0;  // current - backup
};

// (fiscal year, total of its debit lines), by year ascending.
using FiscalYearTotals = std::vector<std::pair<std::int64_t, double>>;

// Which key opens the backup's secrets once it is restored.
enum class SecretsKeyOrigin {
  None,              // "none": it holds no secret
  ThisInstallation,  // "this_installation": the key of this installation, which stays
  InBackup,          // "in_backup": the key the backup carries, which the restore puts in place
  Other,             // "other": neither; after a restore they must be entered again
};

struct BackupPreview {
  std::string filename;
  std::uint64_t bytes = 0;              // the plain database, after decryption
  std::optional<std::string> modified;  // of the backup file, RFC 3339 UTC; nothing when unknown
  std::vector<TableCount> tables;
  FiscalYearTotals fiscal_years_backup;
  FiscalYearTotals fiscal_years_current;
  SecretsKeyOrigin secrets_key = SecretsKeyOrigin::None;
  std::optional<std::string> secrets_note;  // for people, when the key changes or none opens them
};

// The debit lines of every company, posted or not, summed per fiscal year in exact decimals
// (the stored amount with blanks around it removed; an empty or unreadable amount adds 0).
// Never fails: a failing query gives the empty list.
FiscalYearTotals fiscal_year_debit_totals(sqlite3* db);

// Admits the named backup (admit_backup) into an owner-only folder made for the call in the
// system's temporary folder (removed again however the call ends), and compares; says which key
// opens its secrets after a restore (backup/secrets_key.h). A count that fails (a table the backup
// lacks) counts 0. Throws what listed_backup_source and admit_backup throw, Storage "temp-file:
// ..." when the copy cannot be written, "backup open: ..." when it cannot be opened and
// "secrets' key: ..." when this installation's key cannot be read.
BackupPreview preview_backup(const storage::SqliteStorage& storage, const std::filesystem::path& database_path,
                             std::string_view name, const std::optional<std::string>& password);

}  // namespace brevanto::backup
