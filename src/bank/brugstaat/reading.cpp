/*
 * Finds the columns of a bridge statement in a workbook's grid and reads its account lines.
 * read_xlsx_grid loads the grid and hands it to detect_brugstaat_columns, which looks for the
 * year, the header row and the account column, in that order, and then turns rows into records.
 * The cell helpers return nothing for a cell that does not fit, so such cells are skipped, while a
 * missing header or account column ends in a BrugstaatError.
 */
#include "bank/brugstaat/reading.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/unicode.h"

namespace brevanto::brugstaat {
namespace {

using formats::xlsx::Cell;
using formats::xlsx::CellKind;
using formats::xlsx::Grid;

// Both searches stop near the top of the grid: a header in grid row 20, counted from 0, is no
// longer found.
constexpr std::size_t kYearRows = 8;
constexpr std::size_t kHeaderRows = 20;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string encode(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) core::append_utf8(out, c);
  return out;
}

std::optional<std::string> lower_text(const Cell& cell) {
  auto text = cell_text(cell);
  if (text) *text = core::to_lower(*text);
  return text;
}

// The text of a header column: the header row's cell, and the cell below it when it has text.
std::string header_text(const Grid& grid, std::size_t row, std::size_t column) {
  // Joins a header split over two rows: "correctie" above "beginbalans" classifies as one text,
  // whereas "correctie" alone does not.
  std::string text = lower_text(grid[row][column]).value_or("");
  if (row + 1 < grid.size()) {
    if (const auto below = lower_text(grid[row + 1][column])) text += " " + *below;
  }
  return std::string(core::trim(text));
}

// The four class columns of a header row, the leftmost of each class.
ColumnMapping header_columns(const Grid& grid, std::size_t row) {
  // A column has one class at most, so no two slots hold the same column and a column number leads
  // back to a single amount.
  ColumnMapping columns;
  for (std::size_t c = 0; c < grid[row].size(); ++c) {
    const auto kind = classify_brugstaat_header(header_text(grid, row, c));
    if (!kind) continue;
    OptIndex& slot = *kind == HeaderClass::correctie ? columns.correctie_begin_col
                     : *kind == HeaderClass::vjp     ? columns.vjp_col
                     : *kind == HeaderClass::jaarrekening ? columns.jaarrekening_col
                                                          : columns.interne_col;
    if (!slot) slot = c;
  }
  return columns;
}

std::optional<std::pair<std::string, std::string>> account_at(const Grid& grid, std::size_t row, std::size_t column) {
  const auto text = cell_text(grid[row][column]);
  return text ? parse_account_cell(*text) : std::nullopt;
}

OptAmount amount_at(const std::vector<Cell>& row, const OptIndex& column) {
  if (!column) return std::nullopt;
  // A row too short for the column passes a null cell and so has no amount.
  return parse_amount_cell(*column < row.size() ? &row[*column] : nullptr);
}

}  // namespace

std::optional<std::string> cell_text(const Cell& cell) {
  switch (cell.kind) {
    case CellKind::text: {
      const std::string_view text = core::trim(cell.text);
      if (text.empty()) return std::nullopt;
      return std::string(text);
    }
    case CellKind::number: {
      // Fixed notation without a precision writes the shortest digits that read back as the same
      // number, without an exponent: 1000 gives "1000". Even the longest double takes fewer than
      // 400 characters this way, so the buffer suffices.
      char buffer[512];
      const auto written = std::to_chars(buffer, buffer + sizeof buffer, cell.number, std::chars_format::fixed);
      return std::string(buffer, written.ptr);
    }
    case CellKind::boolean:
      return cell.number != 0 ? "true" : "false";
    default:
      return std::nullopt;
  }
}

// Takes the first word, row by row, that is a year from 1990 to 2100 once other characters are cut
// from both its ends. "(2023)" gives 2023; "31-12-2023" starts and ends with a digit, stays ten
// characters long and is passed over.
std::optional<std::int32_t> detect_fiscal_year(const Grid& grid) {
  for (std::size_t r = 0; r < std::min(grid.size(), kYearRows); ++r) {
    for (const Cell& cell : grid[r]) {
      const auto text = cell_text(cell);
      if (!text) continue;
      const std::u32string code_points = core::decode_utf8(*text);
      std::size_t i = 0;
      while (i < code_points.size()) {
        while (i < code_points.size() && core::is_white_space(code_points[i])) ++i;
        std::size_t end = i;
        while (end < code_points.size() && !core::is_white_space(code_points[end])) ++end;
        std::u32string_view word(code_points.data() + i, end - i);
        i = end;
        while (!word.empty() && !(word.front() >= U'0' && word.front() <= U'9')) word.remove_prefix(1);
        while (!word.empty() && !(word.back() >= U'0' && word.back() <= U'9')) word.remove_suffix(1);
        if (word.size() != 4 || !std::all_of(word.begin(), word.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; })) {
          continue;
        }
        const std::int32_t year = std::stoi(encode(word));
        if (year >= 1990 && year <= 2100) return year;
      }
    }
  }
  return std::nullopt;
}

// Expects lower-case text. The order of the tests decides where several fit: "vjp jaarrekening" is
// a vjp column.
std::optional<HeaderClass> classify_brugstaat_header(std::string_view lower) {
  const auto has = [&](std::string_view part) { return lower.find(part) != std::string_view::npos; };
  if (has("correctie") && (has("begin") || has("balans"))) return HeaderClass::correctie;
  if (has("vjp") || has("year-end") || has("jaarend") || has("nog te ontvangen") || has("nog te betalen")) {
    return HeaderClass::vjp;
  }
  if (has("jaarrekening")) return HeaderClass::jaarrekening;
  if (has("intern") && (has("saldi") || has("balans"))) return HeaderClass::interne;
  return std::nullopt;
}

// Splits at the first white space: "1000 Kas" gives "1000" and "Kas". A number without a name is
// refused, which keeps columns of plain amounts from counting as account columns.
std::optional<std::pair<std::string, std::string>> parse_account_cell(std::string_view text) {
  const std::u32string code_points = core::decode_utf8(core::trim(text));
  const std::u32string_view all(code_points);
  const auto space = static_cast<std::size_t>(std::find_if(all.begin(), all.end(), core::is_white_space) - all.begin());
  const std::string number = encode(all.substr(0, space));
  const std::string name(core::trim(encode(all.substr(space))));
  if (number.size() < 2 || number.size() > 8 || name.empty() || !std::all_of(number.begin(), number.end(), is_ascii_digit)) {
    return std::nullopt;
  }
  return std::pair(number, name);
}

OptAmount parse_amount_cell(const Cell* cell) {
  if (cell == nullptr) return std::nullopt;
  if (cell->kind == CellKind::number) {
    if (!std::isfinite(cell->number)) return std::nullopt;
    char buffer[512];
    // Rounds to cents, halves away from zero, and prints two places, so 1234.5 is read as 1234.50.
    std::snprintf(buffer, sizeof buffer, "%.2f", std::round(cell->number * 100) / 100);
    return core::Decimal::try_parse(buffer);
  }
  if (cell->kind != CellKind::text) return std::nullopt;
  std::string text(core::trim(cell->text));
  std::erase(text, ' ');
  const std::size_t comma = text.rfind(',');
  const std::size_t point = text.rfind('.');
  // With both signs present the last is the decimal sign and the other groups thousands:
  // "1.234,56" and "1,234.56" both become "1234.56". A comma alone is a decimal sign, "12,5"
  // becoming "12.5"; points alone stay as they are.
  if (comma != std::string::npos && point != std::string::npos) {
    if (point > comma) {
      std::erase(text, ',');
    } else {
      std::erase(text, '.');
      std::replace(text.begin(), text.end(), ',', '.');
    }
  } else if (comma != std::string::npos) {
    std::replace(text.begin(), text.end(), ',', '.');
  }
  if (text.size() > 1 && text[0] == '+' && is_ascii_digit(text[1])) text.erase(0, 1);
  return core::Decimal::try_parse(text);
}

BrugstaatDetection detect_brugstaat_columns(const Grid& grid) {
  BrugstaatDetection detection;
  detection.detected_year = detect_fiscal_year(grid);

  std::optional<std::size_t> header;
  for (std::size_t r = 0; r < std::min(grid.size(), kHeaderRows) && !header; ++r) {
    const bool candidate = std::any_of(grid[r].begin(), grid[r].end(), [](const Cell& cell) {
      const auto text = lower_text(cell);
      return text && classify_brugstaat_header(*text);
    });
    if (!candidate) continue;
    // The row qualified by a cell that classifies on its own; only now is the row below joined in.
    // Without a correction or vjp column the search goes on, as the proposal has no other column
    // to start from.
    ColumnMapping columns = header_columns(grid, r);
    if (!columns.correctie_begin_col && !columns.vjp_col) continue;
    columns.header_row = r;
    detection.columns = columns;
    header = r;
  }
  if (!header) {
    throw BrugstaatError("geen 'correctie beginbalans' of 'vjp's' kolom gevonden — is dit echt een brugstaat?");
  }

  // The account column holds the most account cells; of equal counts the leftmost wins.
  const std::size_t first_data_row = *header + 2;
  std::map<std::size_t, std::size_t> matches;
  for (std::size_t r = first_data_row; r < grid.size(); ++r) {
    for (std::size_t c = 0; c < grid[r].size(); ++c) {
      if (account_at(grid, r, c)) ++matches[c];
    }
  }
  // max_element keeps the first of equal counts and the map runs in column order, which makes the
  // leftmost win. Columns without a match are not in the map, so an empty map means no account
  // cells.
  const auto best = std::max_element(matches.begin(), matches.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  if (best == matches.end()) throw BrugstaatError("geen kolom met rekeningnummers gevonden");
  const std::size_t account_col = best->first;
  detection.columns.account_col = account_col;
  if (best->second <= 1) detection.warnings.push_back("kolom met rekeningnummers had ≤ 1 match — onzekere detectie");

  const ColumnMapping& columns = detection.columns;
  for (std::size_t r = first_data_row; r < grid.size(); ++r) {
    auto account = account_at(grid, r, account_col);
    // Rows without an account cell are left out, so source_row, not the position in rows, leads
    // back to the grid.
    if (!account) continue;
    detection.rows.push_back({r + 1, std::move(account->first), std::move(account->second),
                              amount_at(grid[r], columns.interne_col), amount_at(grid[r], columns.correctie_begin_col),
                              amount_at(grid[r], columns.vjp_col), amount_at(grid[r], columns.jaarrekening_col)});
  }
  return detection;
}

// Reads the first sheet alone. Detection runs after the try block, which is there to turn workbook
// and sheet errors into BrugstaatError.
BrugstaatDetection read_xlsx_grid(std::string_view bytes) {
  formats::xlsx::Grid grid;
  try {
    formats::xlsx::Workbook workbook(bytes);
    if (workbook.sheet_names().empty()) throw BrugstaatError("geen sheets in xlsx");
    grid = workbook.read_sheet(0);
  } catch (const formats::xlsx::XlsxError& error) {
    throw BrugstaatError(std::string("kan xlsx niet openen: ") + error.what());
  } catch (const formats::xlsx::SheetError& error) {
    throw BrugstaatError(std::string("kan sheet niet lezen: ") + error.what());
  }
  return detect_brugstaat_columns(grid);
}

}  // namespace brevanto::brugstaat
