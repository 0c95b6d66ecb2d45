#include "backup/restorable.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backup/outside_db.h"
#include "core/error.h"
#include "storage/migrate.h"
#include "storage/sqlite_storage.h"

namespace brevanto::backup {
namespace {

constexpr std::string_view kIntegrityCheck = "PRAGMA integrity_check";
constexpr std::string_view kSchemaVersion = "PRAGMA user_version";
constexpr std::string_view kColumnsOf = "SELECT name FROM pragma_table_info(?1)";
constexpr std::string_view kAppliedFixes = "SELECT name FROM applied_data_fixes";
constexpr std::string_view kSchemaObjects = "SELECT type, name, tbl_name, sql FROM sqlite_schema";
constexpr std::string_view kGatherStatistics = "ANALYZE";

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

// Column i of the statement's row as text (NULL as empty text).
std::string text_of(sqlite3_stmt* stmt, int i) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
  return text != nullptr ? text : "";
}

// Calls on_row for every row. A statement that fails is refused with SQLite's message after
// `what`.
void for_each_row(sqlite3* db, std::string_view sql, const std::string& what,
                  const std::function<void(sqlite3_stmt*)>& on_row, std::string_view parameter = {}) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    refuse(what + ": " + sqlite3_errmsg(db));
  }
  if (!parameter.empty()) {
    sqlite3_bind_text(stmt, 1, parameter.data(), static_cast<int>(parameter.size()), SQLITE_TRANSIENT);
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) on_row(stmt);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) refuse(what + ": " + sqlite3_errmsg(db));
}

// The first column of every row as text.
std::vector<std::string> column_of(sqlite3* db, std::string_view sql, const std::string& what,
                                   std::string_view parameter = {}) {
  std::vector<std::string> values;
  for_each_row(db, sql, what, [&](sqlite3_stmt* stmt) { values.push_back(text_of(stmt, 0)); }, parameter);
  return values;
}

struct SchemaObject {
  std::string table;
  std::string sql;  // empty for the indexes that SQLite makes for a table's keys

  friend bool operator==(const SchemaObject&, const SchemaObject&) = default;
};

// By type ("table", "index", "view", "trigger") and name: a trigger may share its name with a
// table.
using Schema = std::map<std::pair<std::string, std::string>, SchemaObject>;

Schema schema_of(sqlite3* db) {
  Schema schema;
  for_each_row(db, kSchemaObjects, "cannot read the schema", [&](sqlite3_stmt* stmt) {
    schema[{text_of(stmt, 0), text_of(stmt, 1)}] = SchemaObject{text_of(stmt, 2), text_of(stmt, 3)};
  });
  return schema;
}

// The tables in which SQLite keeps the statistics that ANALYZE gathers: there once the start-up
// gathered them, and made by SQLite itself.
bool is_statistics_table(const std::pair<std::string, std::string>& key) {
  return key.first == "table" && key.second.starts_with("sqlite_stat");
}

// What sets their schema apart from ours, first the object in our place that is of another
// type (a view reads like the table it replaces), then what is missing, what differs and what
// is extra; nothing when the two are the same.
std::optional<std::string> schema_difference(const Schema& ours, const Schema& theirs) {
  for (const auto& entry : ours) {
    const auto& [type, name] = entry.first;
    if (theirs.contains(entry.first)) continue;
    for (const auto& other : theirs) {
      if (other.first.second == name) return name + " is a " + other.first.first + ", not a " + type;
    }
  }
  for (const auto& [key, object] : ours) {
    const auto found = theirs.find(key);
    if (found == theirs.end()) {
      if (!is_statistics_table(key)) return "it has no " + key.first + " " + key.second;
    } else if (found->second != object) {
      return "its " + key.first + " " + key.second + " is not the one this system makes";
    }
  }
  for (const auto& entry : theirs) {
    const auto& key = entry.first;
    if (!ours.contains(key)) return "it has a " + key.first + " " + key.second + " that this system does not make";
  }
  return std::nullopt;
}

// A new database in memory on which our migration scripts run one after the other.
class SchemaBuilder {
 public:
  SchemaBuilder() : scratch_(storage::SqliteStorage::connect("sqlite::memory:", one_connection())), scope_(scratch_) {}

  void run(const storage::MigrationScript& script) {
    const storage::MigrationReport report = storage::run_migrations(scratch_, {script});
    if (!report.failed.empty()) {
      throw core::DomainError::internal("cannot make the schema of this system: " + report.failed.front());
    }
  }
  // What the scripts made so far, with the statistics tables that the start-up's ANALYZE adds.
  Schema schema() const {
    auto conn = scratch_.acquire();
    conn->exec(kGatherStatistics);
    return schema_of(conn->handle());
  }

 private:
  static storage::PoolOptions one_connection() {
    storage::PoolOptions options;
    options.max_connections = 1;
    return options;
  }
  storage::SqliteStorage scratch_;
  // A database in memory lives in its connection: the scope keeps that one connection.
  storage::ConnectionScope scope_;
};

// Our schema of a version never changes while the program runs: it is made once.
const Schema& our_schema(long long version) {
  static std::mutex mutex;
  static std::map<long long, Schema> made;
  const std::lock_guard lock(mutex);
  if (const auto found = made.find(version); found != made.end()) return found->second;
  SchemaBuilder builder;
  for (const storage::MigrationScript& script : storage::migration_scripts()) {
    if (script.number <= version) builder.run(script);
  }
  return made.emplace(version, builder.schema()).first->second;
}

// A database of a recorded version has exactly the schema that our migration scripts up to that
// version make; one from before the version was recorded (0) the schema of one of the versions.
void check_own_schema(sqlite3* db, long long version) {
  const Schema theirs = schema_of(db);
  if (version != 0) {
    if (const std::optional<std::string> difference = schema_difference(our_schema(version), theirs)) refuse(*difference);
    return;
  }
  SchemaBuilder builder;
  std::optional<std::string> difference;
  for (const storage::MigrationScript& script : storage::migration_scripts()) {
    builder.run(script);
    difference = schema_difference(builder.schema(), theirs);
    if (!difference) return;
  }
  refuse(difference.value_or("it has the schema of no version of this system"));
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

bool is_our_script(int number) {
  const auto& scripts = storage::migration_scripts();
  return std::any_of(scripts.begin(), scripts.end(), [&](const auto& script) { return script.number == number; });
}

// Returns the recorded version.
long long check_not_newer(sqlite3* db) {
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
    if (ec != std::errc() || end != fix.data() + fix.size() || !is_our_script(number)) {
      refuse("its migration record names a script this program does not know (" + fix + ")");
    }
  }
  return theirs;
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
  const long long version = check_not_newer(db);
  for (const CoreTable& table : kCoreTables) check_table(db, table);
  check_own_schema(db, version);
}

}  // namespace brevanto::backup
