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

struct BackupPreview {
  std::string filename;
  std::uint64_t bytes = 0;              // the plain database, after decryption
  std::optional<std::string> modified;  // of the backup file, RFC 3339 UTC; nothing when unknown
  std::vector<TableCount> tables;
  FiscalYearTotals fiscal_years_backup;
  FiscalYearTotals fiscal_years_current;
};

// The debit lines of every company, posted or not, summed per fiscal year in exact decimals
// (the stored amount with blanks around it removed; an empty or unreadable amount adds 0).
// Never fails: a failing query gives the empty list.
FiscalYearTotals fiscal_year_debit_totals(sqlite3* db);

// Admits the named backup as admit_listed_backup does, writes it into an owner-only folder made
// for the call in the system's temporary folder (removed again however the call ends), and
// compares. A count that fails (a table the backup lacks) counts 0. Throws what
// admit_listed_backup throws, Storage "temp-file: ..." when the copy cannot be written and
// "backup open: ..." when it cannot be opened.
BackupPreview preview_backup(const storage::SqliteStorage& storage, const std::filesystem::path& database_path,
                             std::string_view name, const std::optional<std::string>& password);

}  // namespace brevanto::backup
