// The splitting of semicolon-separated files, the header lookup and the decimal cells that the
// master-data imports share.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "imports/csv.h"
#include "imports/frame.h"

namespace brevanto::imports {
namespace {

TEST(SemicolonCsv, SplitsRowsAndCellsAsWritten) {
  struct Case {
    const char* what;
    std::string text;
    CsvTable table;
  };
  // The expected tables are compared whole, so a missing or extra row or cell fails as well. In
  // "ab"c;d the quotes close after ab, c is then added to the same cell and the semicolon ends it,
  // which gives abc and d. The literals with a byte-order mark are split because a hex escape
  // takes every hex digit after it, and would swallow the c of code.
  const Case cases[] = {
      {"empty text", "", {}},
      {"a final line feed adds no row", "a;b\n1;2\n", {{"a", "b"}, {"1", "2"}}},
      {"no final line feed", "a;b\n1;2", {{"a", "b"}, {"1", "2"}}},
      {"carriage returns are dropped", "a;b\r\n1;2\r\n", {{"a", "b"}, {"1", "2"}}},
      {"a blank line is a row of one empty cell", "a\n\nb\n", {{"a"}, {""}, {"b"}}},
      {"cells are not trimmed", " a ; b \n", {{" a ", " b "}}},
      {"empty cells keep their place", ";x;\n", {{"", "x", ""}}},
      {"a quoted cell holds separators and line feeds", "\"a;b\nc\";d\n", {{"a;b\nc", "d"}}},
      {"a doubled quote inside quotes is one", "\"say \"\"hi\"\"\";x", {{"say \"hi\"", "x"}}},
      {"a quote inside an unquoted cell is a character", "ab\"c;d", {{"ab\"c", "d"}}},
      {"the character after the closing quote is read outside", "\"ab\"c;d", {{"abc", "d"}}},
      {"an unterminated quote runs to the end", "\"ab;c\nd", {{"ab;c\nd"}}},
      {"a carriage return inside quotes is kept", "\"a\r\nb\"\n", {{"a\r\nb"}}},
      {"every leading byte-order mark goes", "\xEF\xBB\xBF\xEF\xBB\xBF" "code;naam\n", {{"code", "naam"}}},
      {"a byte-order mark elsewhere stays", "a;\xEF\xBB\xBF" "b\n", {{"a", "\xEF\xBB\xBF" "b"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_semicolon_csv(c.text), c.table) << c.what;
}

// The header holds the name three times: index 1 has a leading blank and fails, index 2 matches
// once its case is folded, and index 4 comes too late.
TEST(SemicolonCsv, FindsAColumnByItsNameInAnyAsciiCase) {
  const CsvRow header = {"Code", " naam", "NAAM", "percentage", "naam"};
  EXPECT_EQ(find_column(header, "code"), 0u);
  EXPECT_EQ(find_column(header, "naam"), 2u) << "the first match; a leading blank does not match";
  EXPECT_EQ(find_column(header, "percentage"), 3u);
  EXPECT_EQ(find_column(header, "omschrijving"), std::nullopt);
  // The bytes C3 89 and C3 A9 are the capital and the small é; they differ in a byte outside
  // ASCII, so they stay different names.
  EXPECT_EQ(find_column({"\xC3\x89N"}, "\xC3\xA9n"), std::nullopt) << "only ASCII letters fold";
}

TEST(SemicolonCsv, ReadsDecimalCellsWithOneDecimalComma) {
  // A comma becomes a point and the digits stay as typed, so 21,0 gives 21.0 and not 21. A cell
  // with more than one separator, such as 1.234,5, is refused rather than read as thousands, and
  // so are an exponent, a percent sign, a trailing blank and an empty cell.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"21", "21"},       {"21.0", "21.0"}, {"21,0", "21.0"}, {"0,9123", "0.9123"}, {"-1.5", "-1.5"},
      {"21%", std::nullopt}, {"abc", std::nullopt}, {"1,2,3", std::nullopt}, {"1.234,5", std::nullopt},
      {"", std::nullopt},    {"1e3", std::nullopt}, {"21 ", std::nullopt},
  };
  for (const auto& [cell, stored] : cases) EXPECT_EQ(decimal_cell(cell), stored) << cell;
}

}  // namespace
}  // namespace brevanto::imports
