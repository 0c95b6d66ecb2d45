/*
 * Checks two ways of writing text as a CSV cell against one table. text_cell adds quotes only
 * around a semicolon, double quote, line feed or carriage return; quoted_text_cell adds them to
 * each value. Both double inner quotes and put an apostrophe before a leading =, +, -, @, tab or
 * carriage return.
 */
#include "formats/csv/cell.h"

#include <gtest/gtest.h>

namespace brevanto::formats::csv {
namespace {

TEST(CsvCell, QuotesOnlyForTheFourCharactersAndDefusesFormulaStarts) {
  struct Case {
    std::string in;
    std::string cell;
    std::string quoted;
  };
  // Commas and outer spaces need no quotes. "\r=1+2" needs both treatments, apostrophe first and
  // quotes around the result, while "a=1" needs neither.
  const Case cases[] = {
      {"", "", R"("")"},
      {"plain", "plain", R"("plain")"},
      {"a,b, c", "a,b, c", R"("a,b, c")"},
      {" padded\t", " padded\t", "\" padded\t\""},
      {"Jansen; Zn", R"("Jansen; Zn")", R"("Jansen; Zn")"},
      {"12\" scherm", R"("12"" scherm")", R"("12"" scherm")"},
      {"\"", R"("""")", R"("""")"},
      {"regel 1\nregel 2", "\"regel 1\nregel 2\"", "\"regel 1\nregel 2\""},
      {"cr\rhere", "\"cr\rhere\"", "\"cr\rhere\""},
      {"é€", "é€", "\"é€\""},
      // What a spreadsheet would run is written as text.
      {"=1+2", "'=1+2", R"("'=1+2")"},
      {"=HYPERLINK(\"http://x\";\"klik\")", R"x("'=HYPERLINK(""http://x"";""klik"")")x",
       R"x("'=HYPERLINK(""http://x"";""klik"")")x"},
      {"+31 20 123", "'+31 20 123", R"("'+31 20 123")"},
      {"-2+3", "'-2+3", R"("'-2+3")"},
      {"@SUM(A1)", "'@SUM(A1)", R"x("'@SUM(A1)")x"},
      {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0", R"("'=cmd|' /C calc'!A0")"},
      {"\t=1+2", "'\t=1+2", "\"'\t=1+2\""},
      {"\r=1+2", "\"'\r=1+2\"", "\"'\r=1+2\""},
      {"a=1", "a=1", R"("a=1")"},
      {"'=1", "'=1", R"("'=1")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_cell(c.in), c.cell) << c.in;
    EXPECT_EQ(quoted_text_cell(c.in), c.quoted) << c.in;
  }
}

}  // namespace
}  // namespace brevanto::formats::csv
