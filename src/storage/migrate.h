#pragma once
// The migration runner: the numbered SQL scripts compiled into the program run in order, each
// until a run completes it; the database records which ones are done (applied_data_fixes), so a
// start on an up-to-date database skips them all but the few that keep seeded rows in place.
// A statement whose work is already done (a database from before the record replays every
// script once) fails harmlessly and is skipped.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::storage {

class SqliteStorage;

struct MigrationScript {
  int number;             // 1 for 001_<name>.sql
  std::string_view name;  // the <name> part of the file name
  std::string_view sql;
};

// Every script of src/storage/migrations, in number order (generated at build time).
const std::vector<MigrationScript>& migration_scripts();

// The statements of one script, in order: "--" comment lines dropped, a statement ends at
// a line ending in ";", and a trigger body runs from a line "... BEGIN" to a line "END;".
std::vector<std::string> split_migration_statements(std::string_view script);

// True when a statement's error text says that its work is already done
// ("duplicate column name", "already exists", "no such table", ...).
bool is_ignorable_migration_error(std::string_view error_text);

// True for the data fixes that are never run twice (not even on a database from before the
// record of done scripts), and wait for the rows they convert into before they are recorded.
bool runs_once(int number);

// The number of the newest script this program knows. A successful migration keeps it in the
// database header (PRAGMA user_version), and never lowers a higher mark there, so a copy of a
// database tells whether a newer program wrote its schema. Databases from before the mark
// hold 0.
int newest_migration_number();

// What one run did; SqliteStorage::migrate logs the same and returns nothing.
struct MigrationReport {
  std::size_t executed = 0;          // statements that succeeded
  std::size_t applied = 0;           // scripts run that were not recorded as done
  std::vector<std::string> skipped;  // error texts of the ignorable failures
  std::vector<std::string> failed;   // error texts of the other failures
};

// Runs the given scripts as SqliteStorage::migrate does, without the trigger check and the
// statistics.
// Never throws a storage error: failures are logged and reported.
MigrationReport run_migrations(const SqliteStorage& storage, const std::vector<MigrationScript>& scripts);

// Runs the run-once data fixes that are not recorded yet (those that waited for rows the
// start-up seeds after the migrations, such as the system groups).
MigrationReport run_pending_data_fixes(const SqliteStorage& storage);

}  // namespace brevanto::storage
