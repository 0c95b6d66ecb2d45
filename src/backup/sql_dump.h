#pragma once
// The whole database as one SQL script that rebuilds it in an empty SQLite database: the
// tables and indexes, then every row of every table, then the triggers and views. Triggers
// come after the data because the company triggers would refuse the rows of any table that
// sorts before "companies" while no company exists yet. Internal "sqlite_" objects are left
// out. Lines end in a single line feed. Values are written by the storage class SQLite returns:
// NULL, integers in decimal, finite reals as the shortest fixed-point text that reads back to
// the same double (2.0 as 2), other reals as NULL, texts in single quotes with quotes doubled
// (NULL when not valid UTF-8), blobs as X'..' in uppercase hexadecimal.
//
// All tables are read inside one read transaction, so the script shows one moment of the
// database even while others write (bookings with all their lines). The script is written to a
// temporary file beside the database as the rows are read, so a database of any size is never
// held in memory, and sent only once it is complete.

#include <memory>
#include <string>

#include "core/spool_file.h"
#include "storage/sqlite_storage.h"

namespace brevanto::backup {

// Throws DomainError::storage "schema dump: <SQLite's message>" when the schema cannot be
// read. A table whose rows cannot be read gets the line "-- (skip) <table>: <message>" and
// the script goes on. The disk refusing the file throws DomainError::storage "SQL dump file: "
// and the system's text.
std::shared_ptr<core::SpoolFile> sql_dump_file(const storage::SqliteStorage& storage);
// The same script as one text (for a small database).
std::string sql_dump(const storage::SqliteStorage& storage);

}  // namespace brevanto::backup
