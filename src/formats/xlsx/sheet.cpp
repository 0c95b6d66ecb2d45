// The cells of one sheet, laid out as the grid of its used area.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "formats/xlsx/archive.h"
#include "formats/xlsx/parts.h"
#include "formats/xlsx/workbook.h"

namespace brevanto::formats::xlsx {
namespace {

constexpr std::uint32_t kMaxRows = 1048576;
constexpr std::uint32_t kMaxColumns = 16384;

struct Position {
  std::uint32_t row = 0;  // from 0
  std::uint32_t column = 0;
};

struct Placed {
  Position at;
  Cell cell;
};

// "B12" -> row 11, column 1.
Position parse_reference(const std::string& reference) {
  std::uint64_t column = 0;
  std::size_t i = 0;
  // Letters count in base 26 from A = 1 to Z = 26: AA gives 1 * 26 + 1 = 27, which is column 26
  // from 0. The loop stops once the column passes kMaxColumns, so a long run of letters cannot
  // overflow and is refused below.
  for (; i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z' && column <= kMaxColumns; ++i) {
    column = column * 26 + static_cast<std::uint64_t>(reference[i] - 'A' + 1);
  }
  std::uint32_t row = 0;
  const char* end = reference.data() + reference.size();
  const auto [stop, ec] = std::from_chars(reference.data() + i, end, row);
  // Row 0 is refused because the subtraction below would wrap.
  if (i == 0 || ec != std::errc() || stop != end || column > kMaxColumns || row == 0 || row > kMaxRows) {
    throw SheetError("invalid cell reference '" + reference + "'");
  }
  return {row - 1, static_cast<std::uint32_t>(column - 1)};
}

// The whole text must be a number: an empty text, a trailing space or "1,5" throws SheetError.
double parse_number(const std::string& text) {
  double value = 0;
  const auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || stop != text.data() + text.size()) throw SheetError("invalid number '" + text + "'");
  return value;
}

}  // namespace

// The cells are first collected as a list with their positions, since the used area is known only
// after the last one, and then moved into a grid. An index past the last sheet throws
// std::out_of_range.
Grid Workbook::read_sheet(std::size_t index) {
  const std::string& id = sheet_ids_.at(index);
  const auto found = std::lower_bound(sheet_parts_.begin(), sheet_parts_.end(), std::pair<std::string, std::string>(id, ""));
  // For an absent id lower_bound stops at the next greater one, so the id itself is compared too.
  if (found == sheet_parts_.end() || found->first != id) throw SheetError("sheet relationship '" + id + "' not found");
  const std::string& part = found->second;
  const std::string text = archive_->read(part);

  std::vector<Placed> cells;
  std::size_t held = 0;  // what the cells take in memory, their texts included
  std::uint32_t row = 0;
  std::uint32_t next_row = 0;
  std::uint32_t next_column = 0;
  const auto read_cell = [&](Cursor& c) {
    const auto attributes = c.attributes();
    // A cell without a reference sits to the right of the one before it. A reference decides the
    // row as well, even against the row element around the cell.
    Position at{row, next_column};
    if (const auto reference = attribute(attributes, "r")) at = parse_reference(*reference);
    // parse_reference checks its own results; this catches a cell without a reference that follows
    // one in the last column.
    if (at.column >= kMaxColumns) throw SheetError("cell beyond the last column");
    // Set before the value is looked at, so a blank cell still takes up its column.
    next_column = at.column + 1;
    const std::string type = attribute(attributes, "t").value_or("n");
    std::optional<std::string> value;
    std::optional<std::string> inline_text;
    for_each_child(c, [&](Cursor& child) {
      if (child.local_name() == "v") value = text_of(child);
      if (child.local_name() == "is") inline_text = rich_text(child);
    });
    Cell cell;
    if (type == "inlineStr") {
      if (!inline_text) return;
      cell = {CellKind::text, std::move(*inline_text)};
    } else if (!value) {
      return;  // a styled blank
    } else if (type == "n") {
      // A missing or unreadable style counts as 0, and one past the end of date_styles_ as no
      // date.
      std::uint32_t style = 0;
      if (const auto s = attribute(attributes, "s")) std::from_chars(s->data(), s->data() + s->size(), style);
      const bool date = style < date_styles_.size() && date_styles_[style];
      cell = {date ? CellKind::date_time : CellKind::number, {}, parse_number(*value)};
    } else if (type == "s") {
      std::size_t item = 0;
      const auto [stop, ec] = std::from_chars(value->data(), value->data() + value->size(), item);
      if (ec != std::errc() || stop != value->data() + value->size() || item >= shared_strings_.size()) throw SheetError("shared string " + *value + " not found");
      cell = {CellKind::text, shared_strings_[item]};
    } else if (type == "str") {
      cell = {CellKind::text, std::move(*value)};
    } else if (type == "b") {
      if (*value != "0" && *value != "1") throw SheetError("invalid boolean '" + *value + "'");
      cell = {CellKind::boolean, {}, *value == "1" ? 1.0 : 0.0};
    } else if (type == "e") {
      cell = {CellKind::error, std::move(*value)};
    } else if (type == "d") {
      cell = {CellKind::date_time_text, std::move(*value)};
    } else {
      throw SheetError("unknown cell type '" + type + "'");
    }
    // Each cell holds its own copy of a shared string, so a small sheet can grow large here: 1,000
    // cells that name one string of 100,000 bytes take 100 MB, well over the 50 MiB allowed.
    held += sizeof(Placed) + cell.text.size();
    if (held > kMaxPartBytes) throw XlsxError(part + ": the cells take more than the memory bound");
    cells.push_back({at, std::move(cell)});
  };

  read_part<SheetError>(text, part, [&](Cursor& root) {
    for_each_child(root, [&](Cursor& section) {
      if (section.local_name() != "sheetData") return;
      for_each_child(section, [&](Cursor& row_element) {
        if (row_element.local_name() != "row") return;
        row = next_row;
        if (const auto r = attribute(row_element.attributes(), "r")) {
          // The "A" makes a full reference of the row number, so it gets the same range check: "5"
          // becomes "A5", row 4.
          row = parse_reference("A" + *r).row;
        }
        next_row = row + 1;
        next_column = 0;
        for_each_child(row_element, [&](Cursor& c) {
          if (c.local_name() == "c") read_cell(c);
        });
      });
    });
  });
  // Without cells, low and high would keep their start values and the subtraction below would
  // wrap.
  if (cells.empty()) return {};

  Position low{kMaxRows, kMaxColumns};
  Position high{0, 0};
  std::size_t text_bytes = 0;
  for (const Placed& p : cells) {
    low = {std::min(low.row, p.at.row), std::min(low.column, p.at.column)};
    high = {std::max(high.row, p.at.row), std::max(high.column, p.at.column)};
    text_bytes += p.cell.text.size();
  }
  const std::uint64_t rows = high.row - low.row + 1;
  const std::uint64_t columns = high.column - low.column + 1;
  // Two cells are enough for a huge area: A1 and XFD1048576 span 2^34 cells. The size is therefore
  // tested before the grid is allocated.
  if (rows * columns * sizeof(Cell) + rows * sizeof(std::vector<Cell>) + text_bytes > kMaxPartBytes) {
    throw XlsxError(part + ": the used area " + std::to_string(rows) + " x " + std::to_string(columns) +
                    " is beyond the memory bound");
  }
  Grid grid(rows, std::vector<Cell>(columns));
  // Positions become relative to the used area: with cells at B3 and D5 the grid is 3 x 3, B3 at
  // [0][0] and D5 at [2][2]. Where two cells name the same position, the later one stays.
  for (Placed& p : cells) grid[p.at.row - low.row][p.at.column - low.column] = std::move(p.cell);
  return grid;
}

}  // namespace brevanto::formats::xlsx
