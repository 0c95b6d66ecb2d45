#include "backup/sql_dump.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "core/clock.h"
#include "core/error.h"
#include "core/spool_file.h"
#include "core/unicode.h"

namespace brevanto::backup {
namespace {

constexpr std::string_view kSchemaQuery =
    "SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' AND sql IS NOT NULL "
    "ORDER BY CASE type WHEN 'table' THEN 1 WHEN 'index' THEN 2 WHEN 'trigger' THEN 3 ELSE 4 END, name";

// The text indexes (virtual tables) and the tables in which they keep their index ("shadow"):
// the script makes an index with its table and rebuilds it from the rows once they are in, since
// the rows it names by rowid may have other rowids there.
constexpr std::string_view kTableKinds =
    "SELECT name, type FROM pragma_table_list WHERE schema = 'main' AND type IN ('shadow', 'virtual')";

using StatementPtr = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// One-off statements (a table's rows are read once), so they stay out of the statement cache.
StatementPtr prepare_dump_statement(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
  StatementPtr owned(stmt, sqlite3_finalize);
  if (rc != SQLITE_OK) throw core::DomainError::storage(sqlite3_errmsg(db));
  return owned;
}

// Steps once: true for a row, false when done; a failure throws SQLite's message.
bool step(sqlite3* db, sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw core::DomainError::storage(sqlite3_errmsg(db));
}

std::string column_text(sqlite3_stmt* stmt, int column) {
  const auto* text = sqlite3_column_text(stmt, column);
  return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, column)) : "";
}

// A read transaction over every table, ended when the dump is done; a connection that is
// already inside a transaction reads in that one.
class ReadTransaction {
 public:
  explicit ReadTransaction(storage::Connection& conn) : conn_(conn), own_(!conn.in_transaction()) {
    if (own_) conn_.exec("BEGIN");
  }
  ~ReadTransaction() {
    if (own_) sqlite3_exec(conn_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  storage::Connection& conn_;
  bool own_;
};

template <class Number>
void append_number(std::string& out, Number value, auto... format) {
  char buffer[400];  // the longest double in fixed notation has 309 integer digits
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format...);
  out.append(buffer, result.ptr);
}

void append_value(std::string& out, sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      append_number(out, static_cast<std::int64_t>(sqlite3_column_int64(stmt, column)));
      return;
    case SQLITE_FLOAT: {
      const double value = sqlite3_column_double(stmt, column);
      // Fixed notation without a precision is the shortest text that reads back exactly.
      if (std::isfinite(value)) {
        append_number(out, value, std::chars_format::fixed);
      } else {
        out += "NULL";
      }
      return;
    }
    case SQLITE_TEXT: {
      const std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                  static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
      if (!core::is_valid_utf8(text)) {
        out += "NULL";
        return;
      }
      out += '\'';
      for (const char c : text) {
        if (c == '\'') out += '\'';
        out += c;
      }
      out += '\'';
      return;
    }
    case SQLITE_BLOB: {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      const int size = sqlite3_column_bytes(stmt, column);
      out += "X'";
      for (int i = 0; i < size; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0F];
      }
      out += '\'';
      return;
    }
    default:
      out += "NULL";
  }
}

// A name as an SQL identifier, quotes inside it doubled.
std::string quoted_identifier(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

// The table's "-- Data:" line and INSERT lines with the closing empty line; nothing for an
// empty table. Each row goes to the file as it is read.
void write_table_data(core::SpoolFile& file, sqlite3* db, const std::string& table) {
  const std::string quoted = quoted_identifier(table);
  const StatementPtr count = prepare_dump_statement(db, "SELECT COUNT(*) FROM " + quoted);
  step(db, count.get());
  const std::int64_t rows = sqlite3_column_int64(count.get(), 0);
  const StatementPtr select = prepare_dump_statement(db, "SELECT * FROM " + quoted);
  if (!step(db, select.get())) return;

  const int columns = sqlite3_column_count(select.get());
  std::string head = "INSERT INTO " + quoted + " (";
  for (int c = 0; c < columns; ++c) {
    if (c > 0) head += ", ";
    head += quoted_identifier(sqlite3_column_name(select.get(), c));
  }
  head += ") VALUES (";

  file.write("-- Data: " + table + " (" + std::to_string(rows) + " rijen)\n");
  std::string line;
  do {
    line = head;
    for (int c = 0; c < columns; ++c) {
      if (c > 0) line += ", ";
      append_value(line, select.get(), c);
    }
    line += ");\n";
    file.write(line);
  } while (step(db, select.get()));
  file.write("\n");
}

// "%Y-%m-%d_%H-%M-%S" read as "%Y-%m-%d %H:%M:%S".
std::string local_time_text() {
  std::string text = core::format_local_file_stamp(core::now());
  const std::size_t split = text.find('_');
  text[split] = ' ';
  for (std::size_t i = split; i < text.size(); ++i) {
    if (text[i] == '-') text[i] = ':';
  }
  return text;
}

void write_sql_dump(const storage::SqliteStorage& storage, core::SpoolFile& file) {
  std::string frame = "-- Brevanto database SQL dump\n";
  frame += "-- Gegenereerd: " + local_time_text() + "\n";
  frame += "-- Compatible: SQLite 3 (round-trip). Andere engines (Postgres/MySQL) na lichte schema-aanpassingen.\n\n";
  frame += "BEGIN TRANSACTION;\n\n";

  const storage::PooledConnection conn = storage.acquire();
  const ReadTransaction snapshot(*conn);
  sqlite3* db = conn->handle();

  std::vector<std::string> tables;
  std::string late_objects;  // the rebuilt text indexes, then triggers and views, written after the data
  try {
    std::set<std::string> shadow;
    std::set<std::string> text_indexes;
    const StatementPtr kinds = prepare_dump_statement(db, std::string(kTableKinds));
    while (step(db, kinds.get())) {
      (column_text(kinds.get(), 1) == "shadow" ? shadow : text_indexes).insert(column_text(kinds.get(), 0));
    }
    for (const std::string& index : text_indexes) {
      const std::string name = quoted_identifier(index);
      late_objects += "INSERT INTO " + name + " (" + name + ") VALUES ('rebuild');\n";
    }
    const StatementPtr schema = prepare_dump_statement(db, std::string(kSchemaQuery));
    while (step(db, schema.get())) {
      const std::string type = column_text(schema.get(), 0);
      const std::string name = column_text(schema.get(), 1);
      if (shadow.contains(name)) continue;
      std::string& target = type == "table" || type == "index" ? frame : late_objects;
      target += column_text(schema.get(), 2) + ";\n";
      if (type == "table" && !text_indexes.contains(name)) tables.push_back(name);
    }
  } catch (const core::DomainError& e) {
    throw core::DomainError::storage("schema dump: " + e.text());
  }
  frame += '\n';
  file.write(frame);

  for (const std::string& table : tables) {
    const std::uint64_t start = file.size();
    try {
      write_table_data(file, db, table);
    } catch (const core::DomainError& e) {
      // Rows read before a failure are taken back: a table is written whole or skipped.
      file.truncate(start);
      file.write("-- (skip) " + table + ": " + e.text() + "\n");
    }
  }
  file.write(late_objects);
  file.write("COMMIT;\n");
  file.flush();
}

}  // namespace

std::shared_ptr<core::SpoolFile> sql_dump_file(const storage::SqliteStorage& storage) {
  std::filesystem::path folder = std::filesystem::path(storage.path()).parent_path();
  if (folder.empty()) folder = ".";
  try {
    auto file = std::make_shared<core::SpoolFile>(folder);
    write_sql_dump(storage, *file);
    return file;
  } catch (const std::system_error& e) {
    throw core::DomainError::storage("SQL dump file: " + e.code().message());
  }
}

std::string sql_dump(const storage::SqliteStorage& storage) { return sql_dump_file(storage)->read_all(); }

}  // namespace brevanto::backup
