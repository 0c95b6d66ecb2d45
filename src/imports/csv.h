#pragma once
// Semicolon-separated master-data files: the splitting into rows and cells and the header
// lookup that every CSV import shares.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::imports {

using CsvRow = std::vector<std::string>;
using CsvTable = std::vector<CsvRow>;  // rows may differ in length

// One pass over the text; cannot fail. ";" ends a cell and a line feed a row, a carriage
// return is dropped. A double quote at the start of a cell quotes it: inside, ";", line feeds
// and carriage returns are kept and a doubled quote gives one; elsewhere a quote is an ordinary
// character. An unterminated quote runs to the end. A final line feed adds no empty row, a
// blank line inside the text is a row of one empty cell. Byte-order marks in front of the first
// cell are dropped. Cells are not trimmed.
CsvTable parse_semicolon_csv(std::string_view text);

// The position of the first header cell equal to the name when ASCII letters are compared
// without regard to case (the cell untrimmed); nothing when none is.
std::optional<std::size_t> find_column(const CsvRow& header, std::string_view name);

}  // namespace brevanto::imports
