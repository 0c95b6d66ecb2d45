#pragma once
// Reading a bridge statement: the first sheet of an .xlsx workbook becomes its fiscal year,
// its columns and one AccountRow per account line.
//
// The sheet: somewhere in the first 20 rows a header row names the amount columns ("Saldi
// interne administratie", "Correctie beginbalans", "VJP's", "Jaarrekening"), possibly over two
// rows; the data rows start two rows below it, and the column that holds the most account
// cells ("0100 Gebouwen") is the account column. A fiscal year may stand in the first 8 rows.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "bank/brugstaat/model.h"
#include "formats/xlsx/workbook.h"

namespace brevanto::brugstaat {

// A reading that fails; its text is Dutch and is answered to the caller unchanged.
class BrugstaatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The detection of the workbook's first sheet. Throws BrugstaatError:
//   "kan xlsx niet openen: " + reason  (no workbook, or beyond the reader's bounds)
//   "geen sheets in xlsx"
//   "kan sheet niet lezen: " + reason
//   and the failures of detect_brugstaat_columns.
BrugstaatDetection read_xlsx_grid(std::string_view bytes);

// The year, the header row, the columns and the account rows of a grid. Throws
// BrugstaatError "geen 'correctie beginbalans' of 'vjp's' kolom gevonden — is dit echt een
// brugstaat?" or "geen kolom met rekeningnummers gevonden".
BrugstaatDetection detect_brugstaat_columns(const formats::xlsx::Grid& grid);

// The first word in the first 8 rows that is, once stripped of the non-digits around it, four
// digits from 1990 to 2100.
std::optional<std::int32_t> detect_fiscal_year(const formats::xlsx::Grid& grid);

// A cell as text: a text trimmed (none when nothing is left), a number in its shortest form
// without exponent ("2023", "1234.5"), a boolean "true" or "false"; none for every other kind.
std::optional<std::string> cell_text(const formats::xlsx::Cell& cell);

enum class HeaderClass { correctie, vjp, jaarrekening, interne };

// The class of a lower-cased header text, by plain substring tests.
std::optional<HeaderClass> classify_brugstaat_header(std::string_view lower);

// "0100 Gebouwen" -> ("0100", "Gebouwen"): 2 to 8 ASCII digits, white space, a name.
std::optional<std::pair<std::string, std::string>> parse_account_cell(std::string_view text);

// The amount of a cell (nullptr: the row has no cell there). A number is taken to two
// decimals, halves away from zero; a text reads with a decimal comma or point and an optional
// thousands separator ("1.234,56", "1,234.56", "1 234,50"); anything else is none.
OptAmount parse_amount_cell(const formats::xlsx::Cell* cell);

}  // namespace brevanto::brugstaat
