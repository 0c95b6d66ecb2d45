#pragma once
// The row walk that every CSV import of master data shares:
//
//   constexpr CsvColumn kColumns[] = {{"code", kRequired}, {"naam", kRequired}, {"symbool", kAsWritten}};
//   ImportResult r = run_csv_import(storage, text, {kColumns, [](const CsvCells& cells) {
//     if (cells[0].empty()) return RowVerdict::skip();
//     return RowVerdict::write([row = ...](storage::Connection& conn) { upsert(conn, row); });
//   }}, dry_run);
//
// Every data row ends in exactly one count: imported, skipped, or an entry in errors. A row is
// written by one statement in a savepoint of one database transaction around the whole file,
// so a refused statement takes back only its own row and the file costs one commit.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::imports {

struct ImportRowError {
  std::int64_t row = 0;  // the header is row 1
  std::string message;

  friend bool operator==(const ImportRowError&, const ImportRowError&) = default;
};

struct ImportResult {
  std::int64_t imported = 0;  // in a dry run: the rows that passed the import's checks
  std::int64_t skipped = 0;   // rows whose key cell was empty
  std::vector<ImportRowError> errors;
  bool dry_run = false;
};

inline constexpr unsigned kRequired = 1u << 0;   // the header must have it
inline constexpr unsigned kAsWritten = 1u << 1;  // taken as it stands, surrounding blanks kept

struct CsvColumn {
  std::string_view name;
  unsigned flags = 0;
};

// A data row's cells, one per column of the import in the order it lists them: empty for a
// column the header lacks or a row too short to reach it; trimmed of white space unless the
// column is kAsWritten.
using CsvCells = std::vector<std::string>;

// What an import makes of one data row.
struct RowVerdict {
  enum class Kind { Skip, Refuse, Write };
  Kind kind = Kind::Skip;
  std::string message;                               // Refuse
  std::function<void(storage::Connection&)> writer;  // Write: the row's one statement

  static RowVerdict skip() { return {}; }
  static RowVerdict refuse(std::string message) { return {Kind::Refuse, std::move(message), {}}; }
  static RowVerdict write(std::function<void(storage::Connection&)> writer) {
    return {Kind::Write, {}, std::move(writer)};
  }
};

struct CsvImport {
  std::span<const CsvColumn> columns;
  std::function<RowVerdict(const CsvCells&)> judge;
};

// Splits the text, looks up the columns and walks the data rows; in a dry run nothing is
// written and every row the import would write counts as imported. A statement the database
// refuses becomes the row's error with the database's text. Throws Validation
// "error.csv_no_data_rows" for a text of fewer than two rows, and
// "error.csv_missing_required_columns|cols=" with every required name (blank-separated) when
// the header lacks one; Storage when the transaction itself fails (then nothing is written).
ImportResult run_csv_import(const storage::SqliteStorage& storage, std::string_view text, const CsvImport& import,
                            bool dry_run);

// A decimal cell as it is stored: one decimal comma becomes a point ("21,0" gives "21.0"), and
// the result must read as a stored decimal (digits, an optional '-' and '.'); nothing otherwise.
std::optional<std::string> decimal_cell(std::string_view cell);

// An empty cell is NULL.
inline std::optional<std::string> optional_cell(const std::string& cell) {
  return cell.empty() ? std::nullopt : std::optional<std::string>(cell);
}

}  // namespace brevanto::imports
