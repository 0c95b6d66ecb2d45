#pragma once
// Reading the values of an .xlsx workbook (Office Open XML): the names of its sheets and the
// used area of one sheet as a grid of cells. Shared strings (their rich-text runs joined) and
// inline strings are text; formulas give their cached value; a number whose style has a date
// format is a date-time. Everything else a workbook holds is passed over.
//
// The archive is read within the bounds of archive.h, its XML parts with the settings of the
// XML record reading (formats/xml/cursor.h: no DTD, no entities, no network, bounded depth),
// and the shared strings and the cells of a sheet may take at most kMaxPartBytes of memory,
// so a sheet that claims a huge range is refused rather than laid out.
//
//   Workbook book(bytes);                      // throws XlsxError
//   if (!book.sheet_names().empty()) {
//     const Grid grid = book.read_sheet(0);    // throws SheetError or XlsxError
//   }

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevanto::formats::xlsx {

enum class CellKind { empty, text, number, boolean, date_time, date_time_text, error };

struct Cell {
  CellKind kind = CellKind::empty;
  std::string text;   // text; date_time_text (an ISO 8601 value as stored); error ("#DIV/0!")
  double number = 0;  // number; date_time (the serial day number); boolean (1 or 0)
};

// The smallest rectangle holding every cell with a value, as rows of equal length; row 0 is
// its top row and column 0 its leftmost column. Positions without a value hold empty cells.
using Grid = std::vector<std::vector<Cell>>;

// The bytes do not open as a workbook, or reading them goes beyond a bound.
class XlsxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The cells of a sheet do not read.
class SheetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Archive;

class Workbook {
 public:
  // Reads the workbook's sheet list, shared strings and cell styles. The bytes must outlive
  // the workbook.
  explicit Workbook(std::string_view bytes);
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  // In workbook order.
  const std::vector<std::string>& sheet_names() const { return sheet_names_; }
  // The used area of the sheet at that index of sheet_names(); empty when no cell has a
  // value. A bound of the archive or of the grid's memory throws XlsxError.
  Grid read_sheet(std::size_t index);

 private:
  std::unique_ptr<Archive> archive_;
  std::vector<std::string> sheet_names_;
  std::vector<std::string> sheet_ids_;  // relationship ids, beside the names
  std::vector<std::pair<std::string, std::string>> sheet_parts_;  // (relationship id, part), sorted
  std::vector<std::string> shared_strings_;
  std::vector<bool> date_styles_;  // per cell style index: its number format shows a date
};

// A number format that shows a date or a time: the built-in formats 14 to 22 and 45 to 47,
// and format codes with a day, month, year, hour or second token outside quoted text,
// escaped characters and [bracketed] sections.
bool is_date_format(unsigned id);
bool is_date_format_code(std::string_view code);

}  // namespace brevanto::formats::xlsx
