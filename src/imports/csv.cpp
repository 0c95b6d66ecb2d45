/*
 * Splits text into cells one character at a time, with a flag that says whether it is inside
 * quotes, and finds columns in the header row this yields. Rows are not padded to the header's
 * length, so a position must be checked against each row before use.
 */
#include "imports/csv.h"

#include <utility>

#include "core/unicode.h"

namespace brevanto::imports {

CsvTable parse_semicolon_csv(std::string_view text) {
  CsvTable rows;
  CsvRow row;
  std::string cell;
  bool quoted = false;
  const auto end_cell = [&] { row.push_back(std::exchange(cell, {})); };
  const auto end_row = [&] {
    end_cell();
    rows.push_back(std::exchange(row, {}));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        cell += c;
        continue;
      }
      // The pair is tested before the quote may close the cell, and both characters are consumed:
      // "a""b" gives a"b.
      if (i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
        continue;
      }
      quoted = false;  // the character after the closing quote is read as outside quotes
      continue;
    }
    switch (c) {
      case ';': end_cell(); break;
      case '\n': end_row(); break;
      case '\r': break;
      case '"':
        if (cell.empty()) {
          quoted = true;
        } else {
          cell += c;
        }
        break;
      default: cell += c;
    }
  }
  // Text without a final line feed still owes its last row. The test on row catches a trailing
  // separator: "a;" ends with an empty cell after one finished cell and gives two cells.
  if (!cell.empty() || !row.empty()) end_row();

  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (!rows.empty() && !rows.front().empty()) {
    std::string& first = rows.front().front();
    std::size_t marks = 0;
    while (std::string_view(first).substr(marks).starts_with(kBom)) marks += kBom.size();
    first.erase(0, marks);
  }
  return rows;
}

std::optional<std::size_t> find_column(const CsvRow& header, std::string_view name) {
  const std::string wanted = core::ascii_lower(name);
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (core::ascii_lower(header[i]) == wanted) return i;
  }
  return std::nullopt;
}

}  // namespace brevanto::imports
