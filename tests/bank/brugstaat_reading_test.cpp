// Reading a bridge statement from a grid of cells: amounts, header classes, account cells,
// the fiscal year, the header row and the account column.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "bank/brugstaat/reading.h"

namespace brevanto::brugstaat {
namespace {

using formats::xlsx::Cell;
using formats::xlsx::CellKind;
using formats::xlsx::Grid;

Cell text(const std::string& t) { return {CellKind::text, t}; }
// A cell is its kind, its text and its number, in that order; a number leaves the text empty.
Cell number(double n) { return {CellKind::number, {}, n}; }
const Cell kEmpty{};

std::string shown(const OptAmount& amount) { return amount ? amount->to_string() : "none"; }

// Gives the message of the refusal, or a fixed text when the grid is read, so that an unexpected
// success shows up as a plain mismatch. Only BrugstaatError is caught; another exception fails the
// test by itself.
std::string failure_of(const Grid& grid) {
  try {
    detect_brugstaat_columns(grid);
  } catch (const BrugstaatError& error) {
    return error.what();
  }
  return "no failure";
}

constexpr const char* kNoHeader = "geen 'correctie beginbalans' of 'vjp's' kolom gevonden — is dit echt een brugstaat?";
constexpr const char* kNoAccounts = "geen kolom met rekeningnummers gevonden";

TEST(BrugstaatReading, ParseAmountCell) {
  // Number cells are rounded to two decimals, text cells keep the decimals they were written with.
  // When a text has both separators the last one is the decimal sign; a lone comma or point is a
  // decimal sign too, so "1,234" is 1.234 and not a thousand. Plain blanks may group digits but a
  // no-break space may not, and currency signs, parentheses and exponents give no amount. Date,
  // boolean and error cells have none either, even when they carry a number.
  const std::pair<Cell, std::string> cases[] = {
      {number(1234.5), "1234.50"},
      {number(10), "10.00"},
      {number(-250), "-250.00"},
      {number(0.125), "0.13"},    // 12.5 cents: halves away from zero
      {number(-0.125), "-0.13"},
      {number(1.005), "1.00"},    // the double nearest 1.005 lies below it
      {number(-0.001), "0.00"},
      {number(1e30), "none"},     // beyond the 28 digits of a decimal
      {number(std::numeric_limits<double>::infinity()), "none"},
      {number(std::nan("")), "none"},
      {text("1.234,56"), "1234.56"},
      {text("1,234.56"), "1234.56"},
      {text("1,5"), "1.5"},
      {text("1,234"), "1.234"},
      {text("1.234"), "1.234"},
      {text(" 1 234,50 "), "1234.50"},
      {text("-12,5"), "-12.5"},
      {text("+7"), "7"},
      {text("0"), "0"},
      {text("€ 12"), "none"},
      {text("(12,00)"), "none"},
      {text("1\u00A0234"), "none"},
      {text("1e3"), "none"},
      {text("1.2.3"), "none"},
      {text("   "), "none"},
      {{CellKind::date_time, {}, 45291}, "none"},
      {{CellKind::boolean, {}, 1}, "none"},
      {{CellKind::error, "#DIV/0!"}, "none"},
      {kEmpty, "none"},
  };
  // The failure message prints text and number both, since a case fills one or the other.
  for (const auto& [cell, expected] : cases) {
    EXPECT_EQ(shown(parse_amount_cell(&cell)), expected) << cell.text << " " << cell.number;
  }
  // A null pointer, for a cell that is not there, gives no amount just like an empty cell.
  EXPECT_FALSE(parse_amount_cell(nullptr));
}

TEST(BrugstaatReading, ClassifyBrugstaatHeader) {
  // The word correctie needs a balance or opening word beside it, and then wins over jaarrekening;
  // next to vjp the header counts as vjp. Likewise "intern" alone has no class.
  const std::pair<const char*, std::optional<HeaderClass>> cases[] = {
      {"correctie beginbalans", HeaderClass::correctie},
      {"correctie balans", HeaderClass::correctie},
      {"jaarrekening correctie begin", HeaderClass::correctie},
      {"correctie", std::nullopt},
      {"correctie vjp", HeaderClass::vjp},
      {"vjp's", HeaderClass::vjp},
      {"year-end adj.", HeaderClass::vjp},
      {"jaarend", HeaderClass::vjp},
      {"nog te ontvangen", HeaderClass::vjp},
      {"nog te betalen", HeaderClass::vjp},
      {"jaarrekening 2023", HeaderClass::jaarrekening},
      {"saldi interne administratie", HeaderClass::interne},
      {"interne balans", HeaderClass::interne},
      {"intern", std::nullopt},
      {"rekening", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [header, expected] : cases) EXPECT_EQ(classify_brugstaat_header(header), expected) << header;
}

TEST(BrugstaatReading, ParseAccountCell) {
  using Account = std::optional<std::pair<std::string, std::string>>;
  // An account cell is a number, a blank and a description. Eight digits pass and nine do not, one
  // digit is too few, and a number with nothing after it is refused. A no-break space separates
  // here, unlike in amounts, and blanks inside the description are kept as they are.
  const std::pair<const char*, Account> cases[] = {
      {"0100 Gebouwen", std::pair("0100", "Gebouwen")},
      {"  1300   Debiteuren en  overig ", std::pair("1300", "Debiteuren en  overig")},
      {"12345678\tLang", std::pair("12345678", "Lang")},
      {"0100\u00A0Gebouwen", std::pair("0100", "Gebouwen")},
      {"8000", std::nullopt},
      {"1 Kas", std::nullopt},
      {"123456789 Omzet", std::nullopt},
      {"01A0 Kas", std::nullopt},
      {"Totaal activa", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [cell, expected] : cases) EXPECT_EQ(parse_account_cell(cell), expected) << cell;
}

TEST(BrugstaatReading, CellText) {
  // Whole numbers print without decimals and without an exponent, so a year typed as a number
  // reads "2023". Text is trimmed, no-break spaces included, and nothing left means no text. Dates
  // and errors have no text, so their contents cannot pass for a header or a year.
  const std::pair<Cell, std::optional<std::string>> cases[] = {
      {number(2023.0), "2023"},
      {number(1234.5), "1234.5"},
      {number(0.1), "0.1"},
      {number(-3), "-3"},
      {number(1e21), "1000000000000000000000"},
      {text("  Boekjaar  "), "Boekjaar"},
      {text(" \u00A0 "), std::nullopt},
      {{CellKind::boolean, {}, 0}, "false"},
      {{CellKind::date_time, {}, 45291}, std::nullopt},
      {{CellKind::date_time_text, "2023-12-31T00:00:00"}, std::nullopt},
      {{CellKind::error, "#N/A"}, std::nullopt},
      {kEmpty, std::nullopt},
  };
  for (const auto& [cell, expected] : cases) EXPECT_EQ(cell_text(cell), expected) << cell.text << cell.number;
}

TEST(BrugstaatReading, FiscalYearNearTheTop) {
  // Builds a grid that is empty except for the second cell of its last row, so the year can only
  // come from that cell.
  const auto at_row = [](std::size_t row, Cell cell) {
    Grid grid(row + 1, std::vector<Cell>(2));
    grid[row][1] = std::move(cell);
    return grid;
  };
  // Row index 7, the eighth row, is still searched and index 8 is not. 1989 and 2101 fall outside
  // the accepted years; after 2101 the search goes on in the same text and finds 2022. Two years
  // joined by a hyphen give none, while letters or punctuation next to the year do no harm.
  const std::pair<Grid, std::optional<std::int32_t>> cases[] = {
      {at_row(0, text("Boekjaar 2023")), 2023},
      {at_row(0, text("FY2024:")), 2024},
      {at_row(0, text("2023-2024")), std::nullopt},
      {at_row(0, text("1989")), std::nullopt},
      {at_row(0, text("Periode 2101 t/m (2022)")), 2022},
      {at_row(0, number(2023.0)), 2023},
      {at_row(0, {CellKind::date_time, {}, 45291}), std::nullopt},
      {at_row(7, text("Jaar 2030")), 2030},
      {at_row(8, text("Jaar 2030")), std::nullopt},
  };
  for (const auto& [grid, expected] : cases) EXPECT_EQ(detect_fiscal_year(grid), expected);
}

TEST(BrugstaatReading, TwoLineHeaderAndAccountRows) {
  // "Correctie" alone has no class, so column 2 is only found when both header lines are joined to
  // "Correctie beginbalans". The year comes from the title row.
  const Grid grid = {
      {text("Brugstaat 2023"), kEmpty, kEmpty, kEmpty, kEmpty},
      {text("Rekening"), text("Saldi interne"), text("Correctie"), text("VJP's"), text("Jaarrekening")},
      {kEmpty, text("administratie"), text("beginbalans"), kEmpty, kEmpty},
      {text("0100 Gebouwen"), number(1000), number(-5.5), text("12,5"), number(1007)},
      {text("Vaste activa"), kEmpty, kEmpty, kEmpty, kEmpty},
      {text("1300 Debiteuren"), kEmpty, kEmpty, kEmpty, kEmpty},
  };
  const BrugstaatDetection d = detect_brugstaat_columns(grid);
  EXPECT_EQ(d.detected_year, 2023);
  EXPECT_EQ(d.columns, (ColumnMapping{0, 1, 2, 3, 4, 1}));
  // "Vaste activa" has no account number and is passed over; 1300 has no amounts and is still kept
  // as a row.
  ASSERT_EQ(d.rows.size(), 2u);
  const auto amounts = [](const AccountRow& r) {
    return shown(r.interne) + " " + shown(r.correctie_begin) + " " + shown(r.vjp) + " " + shown(r.jaarrekening);
  };
  // Source rows count from 1 as in the sheet, so grid index 3 is row 4, whereas the mapping's
  // header row is an index from 0.
  EXPECT_EQ(d.rows[0].source_row, 4u);
  EXPECT_EQ(d.rows[0].account_id + "|" + d.rows[0].description, "0100|Gebouwen");
  EXPECT_EQ(amounts(d.rows[0]), "1000.00 -5.50 12.5 1007.00");
  EXPECT_EQ(d.rows[1].source_row, 6u);
  EXPECT_EQ(amounts(d.rows[1]), "none none none none");
  EXPECT_TRUE(d.warnings.empty());
}

TEST(BrugstaatReading, HeaderRowSearch) {
  // A one-line header: the line right below it is the header's second line, never data.
  const Grid one_line = {
      {text("Rekening"), text("Nog te betalen"), text("Year-end")},
      {text("0100 Gebouwen"), number(1), number(2)},
      {text("1300 Debiteuren"), number(3), number(4)},
      {text("1400 Voorraad"), number(5), number(6)},
  };
  const BrugstaatDetection d = detect_brugstaat_columns(one_line);
  EXPECT_EQ(d.columns.vjp_col, 1u);  // the leftmost of two vjp columns
  ASSERT_EQ(d.rows.size(), 2u);
  // The row of 0100 was used up as the second header line, so the data begins with 1300.
  EXPECT_EQ(d.rows[0].account_id, "1300");

  // A header of interne and jaarrekening only does not count; the search goes on below.
  const Grid later = {
      {text("Saldi interne administratie"), text("Jaarrekening 2023")},
      {kEmpty, kEmpty},
      {text("Rekening"), text("VJP")},
      {kEmpty, kEmpty},
      {text("0100 Gebouwen"), number(1)},
      {text("1300 Debiteuren"), number(1)},
  };
  // The blank row at index 1 is not taken as the first line of this header, although the VJP text
  // stands right below it.
  EXPECT_EQ(detect_brugstaat_columns(later).columns.header_row, 2u);

  // The header stands at index 20, the 21st row, which is too deep for the search. Two proper
  // account rows follow it, so the failure can only come from the header.
  Grid too_low(24, std::vector<Cell>(2));
  too_low[20] = {text("Rekening"), text("Correctie beginbalans")};
  too_low[22] = {text("0100 Gebouwen"), number(1)};
  too_low[23] = {text("1300 Debiteuren"), number(1)};
  EXPECT_EQ(failure_of(too_low), kNoHeader);
  EXPECT_EQ(failure_of({}), kNoHeader);
  // Joined with the row below, "Correctie" still gets no class, and jaarrekening does not count as
  // a header by itself.
  EXPECT_EQ(failure_of({{text("Correctie"), text("Jaarrekening")}, {text("0100 Gebouwen"), number(1)}}), kNoHeader);
}

TEST(BrugstaatReading, AccountColumn) {
  // Numbers alone are no account cells.
  EXPECT_EQ(failure_of({{text("Rekening"), text("VJP")}, {kEmpty, kEmpty}, {number(8000), number(1)},
                        {text("8000"), number(2)}}),
            kNoAccounts);
  // A header in one of the last two rows leaves no data rows.
  EXPECT_EQ(failure_of({{text("0100 Kas"), kEmpty}, {text("Rekening"), text("VJP")}, {text("0200 Bank"), kEmpty}}),
            kNoAccounts);
  // The column with the most account cells wins; a single one is used with a warning.
  const Grid grid = {
      {text("Omschrijving"), text("Rekening"), text("VJP")},
      {kEmpty, kEmpty, kEmpty},
      {text("0100 Kas"), text("0100 Kas"), number(1)},
      {kEmpty, text("0200 Bank"), number(2)},
  };
  // Column 0 has one account cell and column 1 has two, so the column further right wins.
  EXPECT_EQ(detect_brugstaat_columns(grid).columns.account_col, 1u);
  // One account cell is enough to read the row, but too few to be sure of the column, hence the
  // warning.
  const BrugstaatDetection single =
      detect_brugstaat_columns({{text("Rekening"), text("VJP")}, {kEmpty, kEmpty}, {text("0100 Kas"), number(1)}});
  EXPECT_EQ(single.rows.size(), 1u);
  EXPECT_EQ(single.warnings, std::vector<std::string>{"kolom met rekeningnummers had ≤ 1 match — onzekere detectie"});
}

}  // namespace
}  // namespace brevanto::brugstaat
