#include "backup/preview.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <array>
#include <map>
#include <memory>

#include "backup/outside_db.h"
#include "backup/staging.h"
#include "backup/temp_file.h"
#include "core/clock.h"
#include "core/decimal.h"
#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::backup {
namespace fs = std::filesystem;
namespace {

// Table names come from this list only; they are written into the counting statements.
constexpr std::array<std::string_view, 10> kComparedTables{
    "transactions", "transaction_lines", "ledger_accounts", "relations",      "journals",
    "vat_codes",    "fiscal_periods",    "users",           "approval_rules", "approval_requests"};

constexpr const char* kDebitLines =
    "SELECT t.fiscal_year, l.amount FROM transaction_lines l "
    "JOIN transactions t ON t.company_id = l.company_id AND t.id = l.transaction_id "
    "WHERE l.debit_credit = 'Debit'";

using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

Statement prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    stmt = nullptr;
  }
  return Statement(stmt, sqlite3_finalize);
}

// The table's row count; 0 when it cannot be counted.
std::int64_t count_rows(sqlite3* db, std::string_view table) {
  const Statement stmt = prepare(db, "SELECT COUNT(*) FROM \"" + std::string(table) + "\"");
  if (!stmt || sqlite3_step(stmt.get()) != SQLITE_ROW) return 0;
  return sqlite3_column_int64(stmt.get(), 0);
}

// The file's modification time, with its fraction of a second.
std::optional<std::string> modified_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return core::format_rfc3339_utc(core::Timestamp(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                  std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

FiscalYearTotals fiscal_year_debit_totals(sqlite3* db) {
  const Statement stmt = prepare(db, kDebitLines);
  if (!stmt) return {};
  std::map<std::int64_t, core::Decimal> sums;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    const std::int64_t year = sqlite3_column_int64(stmt.get(), 0);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
    core::Decimal& sum = sums[year];
    const auto amount = core::Decimal::try_parse(core::trim(text == nullptr ? "" : text));
    if (!amount) continue;
    try {
      sum = sum + *amount;
    } catch (const std::exception&) {
      // a sum beyond the decimal range keeps what it had
    }
  }
  if (rc != SQLITE_DONE) return {};
  FiscalYearTotals totals;
  for (const auto& [year, sum] : sums) totals.emplace_back(year, sum.to_double());
  return totals;
}

BackupPreview preview_backup(const storage::SqliteStorage& storage, const fs::path& database_path,
                             std::string_view name, const std::optional<std::string>& password) {
  AdmittedBackup backup = admit_listed_backup(storage, database_path, name, password);
  BackupPreview preview{std::string(name), backup.plain.size(), std::nullopt, {}, {}, {}};

  std::optional<TempFolder> folder;
  fs::path copy;
  try {
    folder.emplace(fs::temp_directory_path(), "brevanto_preview_");
    copy = folder->put("backup.db", backup.plain);
  } catch (const std::exception& e) {
    throw core::DomainError::storage("temp-file: " + reason_of(e));
  }
  std::string().swap(backup.plain);
  {
    std::optional<OutsideDatabase> copy_db;
    try {
      copy_db.emplace(copy);
    } catch (const std::exception& e) {
      throw core::DomainError::storage("backup open: " + reason_of(e));
    }
    const auto live = storage.acquire();
    for (const std::string_view table : kComparedTables) {
      TableCount count{std::string(table), count_rows(copy_db->handle(), table), count_rows(live->handle(), table), 0};
      count.delta = count.current - count.backup;
      preview.tables.push_back(std::move(count));
    }
    preview.fiscal_years_backup = fiscal_year_debit_totals(copy_db->handle());
    preview.fiscal_years_current = fiscal_year_debit_totals(live->handle());
  }  // the copy's connection is closed before its folder goes
  preview.modified = modified_of(backup.path);
  return preview;
}

}  // namespace brevanto::backup
