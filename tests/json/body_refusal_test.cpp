// Every refusal of a request body, byte for byte: the path prefix, the reason and the
// position where the reader stopped. Bodies are on one line unless the case is about
// lines, so a column is the byte's place in the body counted from 1.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "json/shared_records.h"

namespace brevanto::json {
namespace {

using Category = JsonError::Category;

// A valid line of 121 bytes. The expected columns build on its length: the amount's closing quote
// is byte 97, and the closing brace byte 121. Any change here moves the columns of the cases that
// contain it.
const std::string kLine =
    R"({"line_nr":1,"account_id":"1000","effective_date":"2024-03-01","description":"x","amount":"12.50","debit_credit":"Debit"})";
// A valid start of a record, 126 bytes long, ending in the open bracket of the list. The first
// line therefore begins at column 127, and its bad amount is reported at 126 + 97 = 223.
const std::string kHead =
    R"({"company_id":"c","id":1,"journal_id":"M","description":"d","period_number":3,"fiscal_year":2024,"date":"2024-03-01","lines":[)";

// Replaces the first match only. A pattern that is not found marks the test as failed, and
// std::string::replace then throws because the position is past the end, so a mistyped pattern
// cannot pass as an unchanged body.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return s.replace(at, from.size(), to);
}

// Closes the list and the record that the head left open. The lines are inserted as given, so a
// case can pass two of them without a comma, or a comma with nothing after it.
std::string body(const std::string& head, const std::string& lines) { return head + lines + "]}"; }

struct Case {
  std::string label;
  std::string body;
  // Mostly Data for readable JSON that does not fit the record and Syntax for broken text. Two
  // kinds of case cross that border: a side given as a number or as an object with two members,
  // and an array with one value too many, are reported as Syntax.
  Category category;
  std::string message;
};

std::vector<Case> cases() {
  // 30 bytes shorter than the full line, so 91. As the second line it ends at 126 + 121 + 1 + 91 =
  // 339, the column where the missing date is reported: absence is known only at the closing
  // brace.
  const std::string line_without_date = replaced(kLine, R"("effective_date":"2024-03-01",)", "");
  return {
      {"duplicate id", R"({"id":1,"id":1})", Category::Data, "duplicate field `id` at line 1 column 12"},
      {"duplicate member written with an escape", R"({"\u0069d":1,"id":1})", Category::Data,
       "duplicate field `id` at line 1 column 17"},
      {"missing lines at the closing brace",
       R"({"company_id":"c","id":1,"journal_id":"M","description":"d","period_number":3,"fiscal_year":2024,"date":"2024-03-01"})",
       Category::Data, "missing field `lines` at line 1 column 117"},
      {"missing member on a later line", "{\"id\":1\n  }", Category::Data,
       "missing field `company_id` at line 2 column 3"},
      {"amount as a number", body(kHead, kLine + "," + replaced(kLine, R"("12.50")", "12.5")), Category::Data,
       "lines[1].amount: invalid type: floating point `12.5`, expected a Decimal type representing a "
       "fixed-point number at line 1 column 342"},
      {"amount that is no decimal", body(kHead, replaced(kLine, R"("12.50")", R"("12,50")")), Category::Data,
       "lines[0].amount: invalid value: string \"12,50\", expected a Decimal type representing a fixed-point "
       "number at line 1 column 223"},
      {"period_number 256", body(replaced(kHead, R"("period_number":3)", R"("period_number":256)"), kLine),
       Category::Data, "period_number: invalid value: integer `256`, expected u8 at line 1 column 79"},
      {"period_number -1", body(replaced(kHead, R"("period_number":3)", R"("period_number":-1)"), kLine),
       Category::Data, "period_number: invalid value: integer `-1`, expected u8 at line 1 column 78"},
      {"period_number 3.0", body(replaced(kHead, R"("period_number":3)", R"("period_number":3.0)"), kLine),
       Category::Data, "period_number: invalid type: floating point `3.0`, expected u8 at line 1 column 79"},
      {"period_number null", body(replaced(kHead, R"("period_number":3)", R"("period_number":null)"), kLine),
       Category::Data, "period_number: invalid type: null, expected u8 at line 1 column 80"},
      {"period_number as text", body(replaced(kHead, R"("period_number":3)", R"("period_number":"3")"), kLine),
       Category::Data, "period_number: invalid type: string \"3\", expected u8 at line 1 column 79"},
      {"id above i64", body(replaced(kHead, R"("id":1)", R"("id":9223372036854775808)"), kLine), Category::Data,
       "id: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 42"},
      {"id beyond 64 bits", body(replaced(kHead, R"("id":1)", R"("id":100000000000000000000)"), kLine),
       Category::Data, "id: invalid type: floating point `1e20`, expected i64 at line 1 column 44"},
      {"fiscal_year -0", body(replaced(kHead, R"("fiscal_year":2024)", R"("fiscal_year":-0)"), kLine),
       Category::Data, "fiscal_year: invalid type: floating point `-0.0`, expected i32 at line 1 column 94"},
      {"date 30 February", body(replaced(kHead, "2024-03-01", "2024-02-30"), kLine), Category::Data,
       "date: input is out of range at line 1 column 116"},
      {"date with slashes", body(replaced(kHead, "2024-03-01", "2024/02/03"), kLine), Category::Data,
       "date: input contains invalid characters at line 1 column 116"},
      {"date as a number", body(replaced(kHead, R"("2024-03-01")", "20240301"), kLine), Category::Data,
       "date: invalid type: integer `20240301`, expected a formatted date string at line 1 column 112"},
      {"debit in lower case", body(kHead, replaced(kLine, R"("Debit")", R"("debit")")), Category::Data,
       "lines[0].debit_credit: unknown variant `debit`, expected `Debit` or `Credit` at line 1 column 246"},
      {"side as a number", body(kHead, replaced(kLine, R"("Debit")", "1")), Category::Syntax,
       "lines[0].debit_credit: expected value at line 1 column 240"},
      {"side object with a second member", body(kHead, replaced(kLine, R"("Debit")", R"({"Debit":null,"x":1})")),
       Category::Syntax, "lines[0].debit_credit: expected value at line 1 column 252"},
      {"missing effective_date of the second line", body(kHead, kLine + "," + line_without_date), Category::Data,
       "lines[1]: missing field `effective_date` at line 1 column 339"},
      {"lines as an object", replaced(body(kHead, kLine), "[" + kLine + "]", "{}"), Category::Data,
       "lines: invalid type: map, expected a sequence at line 1 column 125"},
      {"body is a string", R"("abc")", Category::Data,
       "invalid type: string \"abc\", expected struct Transaction at line 1 column 5"},
      {"body is null", "null", Category::Data, "invalid type: null, expected struct Transaction at line 1 column 4"},
      {"array form of seven values", R"(["c",1,"M","d",3,2024,"2024-03-01"])", Category::Data,
       "invalid length 7, expected struct Transaction with 11 elements at line 1 column 35"},
      {"array form of twelve values", R"(["c",1,"M","d",3,2024,"2024-03-01",[],"USD","1.1",7,8])", Category::Syntax,
       "trailing characters at line 1 column 53"},
      {"array form with a bad element", R"(["c",1,"M","d",300,2024,"2024-03-01",[]])", Category::Data,
       "[4]: invalid value: integer `300`, expected u8 at line 1 column 18"},
      {"empty array form", "[]", Category::Data,
       "invalid length 0, expected struct Transaction with 11 elements at line 1 column 2"},
      // The JSON text itself.
      {"empty body", "", Category::Syntax, "EOF while parsing a value at line 1 column 0"},
      {"blank body", "  \n ", Category::Syntax, "EOF while parsing a value at line 2 column 1"},
      {"open object", R"({"id":1)", Category::Syntax, "EOF while parsing an object at line 1 column 7"},
      {"after a comma", R"({"id":1,)", Category::Syntax, "EOF while parsing a value at line 1 column 8"},
      {"open list", R"({"lines":[)", Category::Syntax, "lines: EOF while parsing a list at line 1 column 10"},
      {"open string", R"({"company_id":"ab)", Category::Syntax,
       "company_id: EOF while parsing a string at line 1 column 17"},
      {"no colon", R"({"id" 1})", Category::Syntax, "expected `:` at line 1 column 7"},
      {"no comma between members", R"({"id":1 "x":2})", Category::Syntax,
       "expected `,` or `}` at line 1 column 9"},
      {"no comma between lines", body(kHead, kLine + " " + kLine), Category::Syntax,
       "lines: expected `,` or `]` at line 1 column 249"},
      {"key not a string", R"({1:2})", Category::Syntax, "key must be a string at line 1 column 2"},
      {"misspelt true", R"({"x":tru})", Category::Syntax, "x: expected ident at line 1 column 9"},
      {"no value", R"({"id":})", Category::Syntax, "id: expected value at line 1 column 7"},
      {"trailing comma in an object", R"({"id":1,})", Category::Syntax, "trailing comma at line 1 column 9"},
      {"trailing comma in a list", body(kHead, kLine + ","), Category::Syntax,
       "lines: trailing comma at line 1 column 249"},
      {"trailing comma in an ignored member", R"({"x":[1,]})", Category::Syntax,
       "x: trailing comma at line 1 column 9"},
      {"leading zero", R"({"id":01})", Category::Syntax, "id: invalid number at line 1 column 8"},
      {"point without digits", R"({"id":1.})", Category::Syntax, "id: invalid number at line 1 column 9"},
      {"number out of range", R"({"fiscal_year":1e400})", Category::Syntax,
       "fiscal_year: number out of range at line 1 column 20"},
      {"bad escape", R"({"company_id":"\x"})", Category::Syntax, "company_id: invalid escape at line 1 column 17"},
      {"bad hex escape", R"({"company_id":"\u12G4"})", Category::Syntax,
       "company_id: invalid escape at line 1 column 21"},
      {"short hex escape", R"({"company_id":"\u12)", Category::Syntax,
       "company_id: EOF while parsing a string at line 1 column 19"},
      {"leading surrogate alone", R"({"company_id":"\ud800"})", Category::Syntax,
       "company_id: unexpected end of hex escape at line 1 column 22"},
      {"trailing surrogate alone", R"({"company_id":"\udc00"})", Category::Syntax,
       "company_id: lone leading surrogate in hex escape at line 1 column 21"},
      {"invalid UTF-8 in a string", "{\"company_id\":\"a\xff\"}", Category::Syntax,
       "company_id: invalid unicode code point at line 1 column 18"},
      {"tab inside a string", "{\"company_id\":\"a\tb\"}", Category::Syntax,
       "company_id: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 17"},
      {"line break inside a string", "{\"company_id\":\"a\nb\"}", Category::Syntax,
       "company_id: control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"text after the body", body(kHead, kLine) + " x", Category::Syntax,
       "trailing characters at line 1 column 251"},
  };
}

TEST(BodyRefusal, EachRefusalReadsExactly) {
  // The vector returned by cases() is a temporary, but the range-based for keeps it alive until
  // the loop ends.
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.label);
    try {
      read_body<core::Transaction>(c.body);
      // ADD_FAILURE instead of FAIL, which would return from the test and leave the remaining
      // cases unchecked.
      ADD_FAILURE() << "read without refusal";
    } catch (const JsonError& e) {
      // Compares the whole text, so a change in wording, path or position shows up here.
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.category, c.category);
    }
  }
}

// Uses the same body as the "period_number 256" case. read_stored gives the same reason and column
// as read_body, but without the "period_number: " in front.
TEST(BodyRefusal, StoredTextCarriesNoPath) {
  try {
    // The value is replaced in the head, before the lines, so column 79 does not depend on the
    // line that follows.
    read_stored<core::Transaction>(body(replaced(kHead, R"("period_number":3)", R"("period_number":256)"), kLine));
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_EQ(e.message, "invalid value: integer `256`, expected u8 at line 1 column 79");
  }
}

TEST(BodyRefusal, NestingLimitIs127Levels) {
  // Builds depth opening brackets followed by as many closing ones, so the innermost list is empty
  // and bracket n stands at column n.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Read as generic JSON, which has no levels of its own, so the brackets alone are counted and
  // exactly 127 must still pass.
  EXPECT_NO_THROW(read_body<nlohmann::ordered_json>(nested(127)));
  try {
    // One level more is refused at the opening bracket itself, column 128, before any closing
    // bracket is read.
    read_body<nlohmann::ordered_json>(nested(128));
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_EQ(e.category, Category::Syntax);
    std::string path;
    for (int i = 0; i < 127; ++i) path += "[0]";  // the 128th bracket is element 0 of the 127th
    EXPECT_EQ(e.message, path + ": recursion limit exceeded at line 1 column 128");
  }
  // The limit counts the record's own levels and holds inside ignored members too.
  try {
    // The outer object uses one level, so 126 brackets fit and the 127th is refused. The text
    // before them takes 5 bytes, which puts that bracket at column 5 + 127 = 132. The object is
    // never closed, but reading stops before that would matter.
    read_body<core::Transaction>(R"({"x":)" + nested(127));
    FAIL();
  } catch (const JsonError& e) {
    std::string path = "x";
    // 126 steps, one fewer than above, since the first bracket is the value of x itself and not an
    // element of a list.
    for (int i = 0; i < 126; ++i) path += "[0]";
    EXPECT_EQ(e.message, path + ": recursion limit exceeded at line 1 column 132");
  }
}

}  // namespace
}  // namespace brevanto::json
