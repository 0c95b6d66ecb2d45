/*
 * Drives an import from text to counts: parses the table, maps the wanted columns to header
 * positions, has the import judge each data row and runs the writers it returns inside one
 * transaction. A refused row is recorded and the walk goes on; an exception that escapes the walk
 * skips the commit.
 */
#include "imports/frame.h"

#include <algorithm>

#include "core/decimal.h"
#include "core/error.h"
#include "core/unicode.h"
#include "imports/csv.h"
#include "storage/statistics.h"

namespace brevanto::imports {
namespace {

CsvCells cells_of(const CsvRow& row, std::span<const CsvColumn> columns,
                  const std::vector<std::optional<std::size_t>>& positions) {
  CsvCells cells(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // A missing column or a short row leaves the cell as the empty string it was created with, so
    // a judge can index all its columns without a bounds check.
    if (!positions[i] || *positions[i] >= row.size()) continue;
    const std::string& cell = row[*positions[i]];
    cells[i] = (columns[i].flags & kAsWritten) ? cell : std::string(core::trim(cell));
  }
  return cells;
}

// Runs the row's statement in its own savepoint; the database's refusal is the row's error.
std::optional<std::string> write_row(storage::Connection& conn, const RowVerdict& verdict) {
  try {
    // The savepoint is destroyed before the handler below runs, so in_transaction() is asked after
    // the row's own savepoint has ended.
    storage::Savepoint savepoint(conn);
    verdict.writer(conn);
    savepoint.release();
    return std::nullopt;
  } catch (const core::DomainError& error) {
    // A failure that ended the transaction itself (a full disk, an I/O error) would leave
    // the later rows outside it: the whole import fails instead, and nothing stays written.
    if (error.kind() != core::DomainError::Kind::Storage || !conn.in_transaction()) throw;
    return error.text();
  }
}

}  // namespace

ImportResult run_csv_import(const storage::SqliteStorage& storage, std::string_view text, const CsvImport& import,
                            bool dry_run) {
  const CsvTable table = parse_semicolon_csv(text);
  if (table.size() < 2) throw core::DomainError::validation("error.csv_no_data_rows");

  std::vector<std::optional<std::size_t>> positions;
  std::string required;
  bool complete = true;
  for (const CsvColumn& column : import.columns) {
    // Pushed for optional and absent columns too, before the test on the flag: cells_of relies on
    // positions having one element per column, in the same order.
    positions.push_back(find_column(table.front(), column.name));
    if (!(column.flags & kRequired)) continue;
    if (!required.empty()) required += ' ';
    required += column.name;
    complete = complete && positions.back().has_value();
  }
  if (!complete) throw core::DomainError::validation("error.csv_missing_required_columns|cols=" + required);

  ImportResult result;
  result.dry_run = dry_run;
  std::optional<storage::DbTransaction> db;
  if (!dry_run) db.emplace(storage.begin());
  for (std::size_t i = 1; i < table.size(); ++i) {
    // Rows are counted as parsed, not as lines of the file: index 1 is row 2, and a quoted cell
    // with a line feed in it puts later rows behind their line numbers.
    const auto row_number = static_cast<std::int64_t>(i + 1);
    RowVerdict verdict = import.judge(cells_of(table[i], import.columns, positions));
    switch (verdict.kind) {
      case RowVerdict::Kind::Skip: ++result.skipped; break;
      case RowVerdict::Kind::Refuse: result.errors.push_back({row_number, std::move(verdict.message)}); break;
      case RowVerdict::Kind::Write:
        if (dry_run) {
          ++result.imported;
        } else if (auto refused = write_row(db->conn(), verdict)) {
          result.errors.push_back({row_number, std::move(*refused)});
        } else {
          ++result.imported;
        }
        break;
    }
  }
  if (db) {
    db->commit();
    storage::refresh_statistics(storage);  // the tables may have grown many times over
  }
  return result;
}

std::optional<std::string> decimal_cell(std::string_view cell) {
  std::string text(cell);
  // A comma is read as the decimal sign, not as a thousands separator: "1,234" becomes "1.234",
  // while "1,234,567" is refused here.
  if (std::count(text.begin(), text.end(), ',') > 1) return std::nullopt;
  std::replace(text.begin(), text.end(), ',', '.');
  if (!core::Decimal::try_parse(text)) return std::nullopt;
  return text;
}

}  // namespace brevanto::imports
