#include "backup/restorable.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/outside_db.h"
#include "core/error.h"
#include "storage/migrate.h"

namespace brevanto::backup {
namespace {

constexpr std::string_view kIntegrityCheck = "PRAGMA integrity_check";
constexpr std::string_view kSchemaVersion = "PRAGMA user_version";
constexpr std::string_view kColumnsOf = "SELECT name FROM pragma_table_info(?1)";
constexpr std::string_view kAppliedFixes = "SELECT name FROM applied_data_fixes";

struct CoreTable {
  std::string_view name;
  std::vector<std::string_view> columns;
};

// Columns that every version of the schema has had; the migration record first.
const std::array<CoreTable, 10> kCoreTables{{
    {"applied_data_fixes", {"name", "applied_at"}},
    {"companies", {"id", "name"}},
    {"users", {"id", "username", "password_hash", "active"}},
    {"settings", {"company_id", "key", "value"}},
    {"ledger_accounts", {"company_id", "id", "description", "account_type"}},
    {"journals", {"company_id", "id", "description", "journal_type"}},
    {"fiscal_periods", {"company_id", "fiscal_year", "period_number", "status"}},
    {"transactions", {"company_id", "id", "journal_id", "period_number", "fiscal_year", "date"}},
    {"transaction_lines", {"company_id", "transaction_id", "line_nr", "account_id", "amount", "debit_credit"}},
    {"sequences", {"company_id", "name", "value"}},
}};

[[noreturn]] void refuse(const std::string& why) {
  throw core::DomainError::import_error("not a restorable database: " + why);
}

// The first column of every row as text (NULL as empty text). A statement that fails is
// refused with SQLite's message after `what`.
std::vector<std::string> column_of(sqlite3* db, std::string_view sql, const std::string& what,
                                   std::string_view parameter = {}) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    refuse(what + ": " + sqlite3_errmsg(db));
  }
  std::vector<std::string> values;
  if (!parameter.empty()) {
    sqlite3_bind_text(stmt, 1, parameter.data(), static_cast<int>(parameter.size()), SQLITE_TRANSIENT);
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    values.emplace_back(text != nullptr ? text : "");
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) refuse(what + ": " + sqlite3_errmsg(db));
  return values;
}

void check_integrity(sqlite3* db) {
  const std::vector<std::string> rows = column_of(db, kIntegrityCheck, "the integrity check failed");
  if (rows.size() != 1 || rows.front() != "ok") {
    refuse("the integrity check failed: " + (rows.empty() ? std::string("no answer") : rows.front()));
  }
}

void check_table(sqlite3* db, const CoreTable& table) {
  const std::string name(table.name);
  const std::vector<std::string> columns = column_of(db, kColumnsOf, "cannot read table " + name, table.name);
  if (columns.empty()) {
    refuse(table.name == "applied_data_fixes" ? "it holds no migration record of this system"
                                              : "it has no table " + name);
  }
  for (std::string_view column : table.columns) {
    if (std::find(columns.begin(), columns.end(), column) == columns.end()) {
      refuse("table " + name + " has no column " + std::string(column));
    }
  }
}

void check_not_newer(sqlite3* db) {
  const std::vector<std::string> version = column_of(db, kSchemaVersion, "cannot read the schema version");
  const int ours = storage::newest_migration_number();
  long long theirs = 0;
  if (!version.empty()) theirs = std::stoll(version.front());
  if (theirs > ours) {
    refuse("its schema is newer than this program's (version " + std::to_string(theirs) + ", this program knows up to " +
           std::to_string(ours) + ")");
  }
  for (const std::string& fix : column_of(db, kAppliedFixes, "cannot read the migration record")) {
    int number = 0;
    const auto [end, ec] = std::from_chars(fix.data(), fix.data() + fix.size(), number);
    if (ec != std::errc() || end != fix.data() + fix.size() || !storage::runs_once(number)) {
      refuse("its migration record names a script this program does not know (" + fix + ")");
    }
  }
}

}  // namespace

void check_restorable_database(const std::filesystem::path& file) {
  std::optional<OutsideDatabase> database;
  try {
    database.emplace(file);
  } catch (const std::exception& e) {
    refuse(std::string("cannot open it: ") + e.what());
  }
  sqlite3* db = database->handle();
  check_integrity(db);
  check_table(db, kCoreTables.front());
  check_not_newer(db);
  for (const CoreTable& table : kCoreTables) check_table(db, table);
}

}  // namespace brevanto::backup
