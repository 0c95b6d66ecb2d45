// The .xlsx reader: cell kinds and date styles of the used area, inline and rich strings,
// refused sheets, and the bounds on what it unpacks.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/xlsx/archive.h"
#include "formats/xlsx/workbook.h"
#include "support/workbook_file.h"

namespace brevanto::formats::xlsx {
namespace {

using testing::WorkbookFile;

constexpr std::size_t kMiB = 1024 * 1024;

// Runs the action and returns the message of an E it throws. Any other exception type passes
// through and fails the test, and an action that throws nothing gives "no failure", which matches
// none of the expected messages.
template <class E>
std::string failure_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const E& error) {
    return error.what();
  }
  return "no failure";
}

TEST(Xlsx, ReadsTheUsedAreaWithItsCellKinds) {
  WorkbookFile file;
  lxw_worksheet* s = file.sheet;
  lxw_datetime new_year{2023, 12, 31, 0, 0, 0};
  // The writer counts rows and columns from zero, so this first cell at (2, 1) is B3. Nothing is
  // written above or left of it, which makes it grid[0][0] below.
  worksheet_write_string(s, 2, 1, "Boekjaar 2023", nullptr);
  lxw_format* bold = workbook_add_format(file.book);
  format_set_bold(bold);
  lxw_rich_string_tuple plain{nullptr, const_cast<char*>("Saldi ")};
  lxw_rich_string_tuple strong{bold, const_cast<char*>("interne")};
  // The writer takes the runs as an array ended by a null pointer. The reader is expected to join
  // them into one text, "Saldi " and "interne" becoming "Saldi interne", with the bold dropped.
  lxw_rich_string_tuple* runs[] = {&plain, &strong, nullptr};
  worksheet_write_rich_string(s, 2, 2, runs, nullptr);
  worksheet_write_number(s, 3, 1, 1234.5, nullptr);
  worksheet_write_datetime(s, 3, 2, &new_year, file.format(std::uint8_t{14}));
  worksheet_write_datetime(s, 3, 3, &new_year, file.format("dd-mm-yyyy"));
  worksheet_write_datetime(s, 3, 4, &new_year, file.format("[$-413]d mmmm yyyy;@"));
  // Holds the same 45291 as the dates around it, so only the format can make the reader call this
  // one a number.
  worksheet_write_number(s, 3, 5, 45291, file.format("#,##0.00 \"EUR\""));
  worksheet_write_datetime(s, 3, 6, &new_year, file.format(std::uint8_t{22}));
  worksheet_write_boolean(s, 3, 7, 1, nullptr);
  // The last argument is the result stored with the formula. The test expects that stored 2, and
  // "ab" for the next formula, rather than the formula text.
  worksheet_write_formula_num(s, 4, 1, "=1+1", nullptr, 2);
  worksheet_write_formula_str(s, 4, 2, "=\"a\"&\"b\"", nullptr, "ab");
  worksheet_write_blank(s, 9, 9, file.format("0.00"));  // styled but empty: outside the used area

  const std::string bytes = file.bytes();
  Workbook book(bytes);
  ASSERT_EQ(book.sheet_names(), std::vector<std::string>{"Brugstaat"});
  const Grid grid = book.read_sheet(0);
  // Written values span rows 2 to 4 and columns 1 to 7, hence 3 by 7. Counting the styled blank at
  // (9, 9) would give 8 by 9.
  ASSERT_EQ(grid.size(), 3u);
  // Every row is padded to the full width, even the first with its two values. Asserting this here
  // keeps the indexing in the loop below within range.
  for (const auto& row : grid) ASSERT_EQ(row.size(), 7u);

  struct Expected {
    std::size_t row, column;
    CellKind kind;
    std::string text;
    double number;
  };
  // Positions are relative to the used area: the date written at (3, 2) is expected at {1, 1}. A
  // date is its serial day number, 45291 for 31 December 2023, and a boolean true is the number 1.
  // Cell {0, 2} was never written and must come back as empty.
  const Expected cases[] = {
      {0, 0, CellKind::text, "Boekjaar 2023", 0},
      {0, 1, CellKind::text, "Saldi interne", 0},
      {0, 2, CellKind::empty, "", 0},
      {1, 0, CellKind::number, "", 1234.5},
      {1, 1, CellKind::date_time, "", 45291},
      {1, 2, CellKind::date_time, "", 45291},
      {1, 3, CellKind::date_time, "", 45291},
      {1, 4, CellKind::number, "", 45291},
      {1, 5, CellKind::date_time, "", 45291},
      {1, 6, CellKind::boolean, "", 1},
      {2, 0, CellKind::number, "", 2},
      {2, 1, CellKind::text, "ab", 0},
  };
  for (const Expected& e : cases) {
    SCOPED_TRACE(std::to_string(e.row) + "," + std::to_string(e.column));
    const Cell& cell = grid[e.row][e.column];
    EXPECT_EQ(cell.kind, e.kind);
    EXPECT_EQ(cell.text, e.text);
    // Exact comparison of doubles is fine here, as the whole numbers and 1234.5 have exact binary
    // forms.
    EXPECT_EQ(cell.number, e.number);
  }
}

TEST(Xlsx, ReadsInlineStrings) {
  // In constant memory mode the writer puts strings into the sheet itself instead of the shared
  // string table, so this takes the reader's other path for text.
  WorkbookFile file(/*constant_memory=*/true);
  worksheet_write_string(file.sheet, 0, 0, "Correctie", nullptr);
  worksheet_write_number(file.sheet, 0, 1, 7, nullptr);
  const std::string bytes = file.bytes();
  ASSERT_NE(bytes.find("xl/worksheets/sheet1.xml"), std::string::npos);
  Workbook book(bytes);
  const Grid grid = book.read_sheet(0);
  ASSERT_EQ(grid.size(), 1u);
  EXPECT_EQ(grid[0][0].kind, CellKind::text);
  EXPECT_EQ(grid[0][0].text, "Correctie");
  EXPECT_EQ(grid[0][1].number, 7);
}

TEST(Xlsx, DateFormatCodes) {
  // Date letters count only where they stand for themselves: the d in a quoted "days", after a
  // backslash or inside [Red] makes no date. A dd in the second section, after the semicolon, does
  // not count either.
  const std::pair<const char*, bool> cases[] = {
      {"dd/mm/yyyy", true},         {"[$-413]d mmmm yyyy", true}, {"h:mm", true},
      {"mmm-yy", true},             {"yyyy\"\xE5\xB9\xB4\"", true}, {"General", false},
      {"#,##0.00", false},          {"0.00\" days\"", false},      {"\\d0", false},
      {"[Red]0.00", false},         {"0.00;[Red]dd", false},       {"_(* #,##0_)", false},
      {"#,##0.00 \"EUR\"", false},
  };
  for (const auto& [code, date] : cases) EXPECT_EQ(is_date_format_code(code), date) << code;
  // Built-in formats are known by number alone. 22 and 23 pin the upper edge of one range of
  // dates, and 44 with 47 show that another lies above it.
  EXPECT_TRUE(is_date_format(14));
  EXPECT_TRUE(is_date_format(22));
  EXPECT_TRUE(is_date_format(47));
  EXPECT_FALSE(is_date_format(23));
  EXPECT_FALSE(is_date_format(44));
}

TEST(Xlsx, RefusesSheetsThatDoNotRead) {
  // A sound workbook serves as the base and each case swaps only its sheet part, so a refusal can
  // come from nothing but that sheet.
  WorkbookFile file;
  worksheet_write_string(file.sheet, 0, 0, "x", nullptr);
  const std::string good = file.bytes();
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<a>";
  for (int i = 0; i < 300; ++i) deep += "</a>";
  // The workbook holds the single string "x", so index 99 is past its table. A decimal comma is
  // refused rather than read as 1. The entity e is declared and still unrecognized, since
  // declarations are not expanded.
  const std::pair<std::string, std::string> cases[] = {
      {"<worksheet><sheetData><row><c t=\"s\"><v>99</v></c></row></sheetData></worksheet>", "shared string 99 not found"},
      {"<worksheet><sheetData><row><c r=\"1A\"><v>1</v></c></row></sheetData></worksheet>", "invalid cell reference '1A'"},
      {"<worksheet><sheetData><row><c><v>1,5</v></c></row></sheetData></worksheet>", "invalid number '1,5'"},
      {"<!DOCTYPE w [<!ENTITY e \"1\">]><worksheet><sheetData><row><c><v>&e;</v></c></row></sheetData></worksheet>",
       "unrecognized entity `e`"},
      {"<worksheet>" + deep + "</worksheet>", "Excessive depth"},
  };
  for (const auto& [sheet, reason] : cases) {
    const std::string bytes = testing::replace_zip_entry(good, "xl/worksheets/sheet1.xml", sheet);
    // Opening stays outside failure_of, so it must succeed with the bad sheet inside; the error is
    // due only once the sheet is read.
    Workbook book(bytes);
    const std::string message = failure_of<SheetError>([&] { book.read_sheet(0); });
    EXPECT_NE(message.find(reason), std::string::npos) << message;
  }
}

TEST(Xlsx, RefusesWhatIsNoWorkbook) {
  const std::pair<std::string, std::string> cases[] = {
      {"Rekening;Bedrag\n0100;12\n", "Not a zip archive"},
      {testing::zip_archive({{"readme.txt", "hi"}}), "missing part _rels/.rels"},
  };
  for (const auto& [bytes, reason] : cases) {
    // Here the constructor itself must throw, first on bytes that are no archive, then on an
    // archive without the part a workbook starts from.
    const std::string message = failure_of<XlsxError>([&] { Workbook book(bytes); });
    EXPECT_NE(message.find(reason), std::string::npos) << message;
  }
}

TEST(Xlsx, BoundsWhatTheArchiveUnpacks) {
  testing::ZipEntries many;
  // The loop runs up to and including kMaxEntries, which makes one entry too many.
  for (std::size_t i = 0; i <= kMaxEntries; ++i) many.emplace_back("e" + std::to_string(i), "");
  EXPECT_EQ(failure_of<XlsxError>([&] { Archive archive(testing::zip_archive(many)); }),
            "archive holds more than 1000 entries");

  // Stored, not deflated: the bounds count the same, and the fixtures build faster.
  const std::string big_bytes = testing::zip_archive({{"big", std::string(50 * kMiB + 1, ' ')}}, false);
  Archive big(big_bytes);
  // One byte over the bound for a single part. The archive opens without complaint and the refusal
  // comes from read.
  EXPECT_EQ(failure_of<XlsxError>([&] { big.read("big"); }), "big inflates beyond 50 MiB");

  // Each part is below the 50 MiB bound, but the archive adds up what it has read: 40, then 80,
  // then 120 MiB, so the third read passes 100.
  const std::string part(40 * kMiB, ' ');
  const std::string parts_bytes = testing::zip_archive({{"a", part}, {"b", part}, {"c", part}}, false);
  Archive parts(parts_bytes);
  EXPECT_EQ(parts.read("a").size(), part.size());
  EXPECT_EQ(parts.read("b").size(), part.size());
  EXPECT_EQ(failure_of<XlsxError>([&] { parts.read("c"); }), "parts inflate beyond 100 MiB together");
}

TEST(Xlsx, RefusesAUsedAreaBeyondTheMemoryBound) {
  // Two cells in opposite corners make a tiny file whose grid would need 2^34 cells, about 17
  // billion. The size must be refused before the grid is allocated.
  WorkbookFile file;
  worksheet_write_number(file.sheet, 0, 0, 1, nullptr);
  worksheet_write_number(file.sheet, 1048575, 16383, 2, nullptr);
  const std::string bytes = file.bytes();
  Workbook book(bytes);
  EXPECT_EQ(failure_of<XlsxError>([&] { book.read_sheet(0); }),
            "xl/worksheets/sheet1.xml: the used area 1048576 x 16384 is beyond the memory bound");
}

}  // namespace
}  // namespace brevanto::formats::xlsx
