#pragma once
// Whether a database file may replace the live database: a sound SQLite file that this system
// wrote, with a schema no newer than this program's. A restore puts a file in place that the
// next start opens and migrates; any other SQLite file would stop that start (another
// schema), or start an empty installation whose first anonymous setup makes its caller
// administrator (a file of no schema at all).
//
// What "this system wrote it" means: the migration runner keeps its own record in every
// database it ever opened, the table applied_data_fixes, whose rows name the scripts that ran
// (in older files only the run-once ones); and since the header mark exists, a successful
// migration keeps the number of the newest script it knew in the header (PRAGMA user_version;
// older files hold 0). A file is no newer than this program when that number is not above
// newest_migration_number() and every script its record names is one this program knows: a
// newer program may have changed tables in ways this one cannot read. The core tables must be there with the columns
// every version of the schema has had.
//
// And the file brings back only our own schema: its tables, indexes, triggers and views must
// be, by type, name, table and definition, exactly those that our migration scripts up to its
// recorded version make (for a file from before the version was recorded, those of some
// version). A trigger added to a copy would otherwise run inside the live server after the
// restore, and a view in place of a table would pass every column check; only the statistics
// tables that SQLite itself makes may be missing.

#include <filesystem>

namespace brevanto::backup {

// Opens the file read-only (OutsideDatabase) and checks, in this order: PRAGMA
// integrity_check answers "ok"; the migration record is there and no newer than this
// program; the core tables hold their columns; the schema is our own. Throws
// DomainError::import "not a restorable database: ..." naming the first failed check, and
// DomainError::internal when this program cannot make its own schema to compare with.
void check_restorable_database(const std::filesystem::path& file);

}  // namespace brevanto::backup
