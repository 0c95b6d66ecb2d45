// The report definition: its defaults, compact writing, the reader's refusals, and the
// checks of validate_report_config in their order.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "custom_reports/definition.h"
#include "custom_reports/wire.h"
#include "json/body_cases.h"

namespace brevanto::custom_reports {
namespace {

// The definition read as a request member: refused with the reader's text, else the first
// validation key, else "valid".
std::string judge(std::string_view body) {
  try {
    // Reading comes first and throws on malformed input, so the validation keys can only appear
    // for a body that the reader accepted.
    const auto config = json::read_body<ReportConfig>(body);
    const auto key = validate_report_config(config);
    return key ? std::string(*key) : "valid";
  } catch (const json::JsonError& e) {
    // The prefix keeps the reader's texts apart from the validation keys, so a case cannot pass by
    // failing at the wrong stage.
    return "refused: " + e.message;
  }
}

// A fragment without outer braces, so that cases can append members to it. With the opening brace
// it fills 53 characters, and the expected error columns below depend on that length: changing it
// shifts them.
const std::string kAcc = R"("rows":{"type":"account"},"columns":{"type":"total"})";

TEST(ReportDefinition, DefaultsAndCompactForm) {
  // Columns stand before rows here, while the writer puts rows first whatever the order of the
  // input.
  const auto config = json::read_body<ReportConfig>(R"({"columns":{"type":"total"}, "rows":{"type":"account"}})");
  // Selections that were not given are written as null, but dimension_filters has an empty list as
  // its default. The later null cases show that the reader does not accept null for it.
  EXPECT_EQ(serialize_report_config(config),
            R"({"rows":{"type":"account"},"columns":{"type":"total"},"measure":"debit_minus_credit",)"
            R"("filter":{"account_range":null,"account_ids":null,"journal_ids":null,"date_range":null,)"
            R"("relation_ids":null,"dimension_filters":[]},"sort":{"by":"label","direction":"asc"},)"
            R"("insights":{"enabled":false,"percent_threshold":20.0,"amount_threshold":100.0,"top_n":5}})");
  // No key means that the definition is valid, so the defaults must pass every check.
  EXPECT_FALSE(validate_report_config(config));

  // The type tag anywhere, unknown members skipped, every member written back and read again equal.
  const std::string full =
      R"({"x":1,"rows":{"dimension_id":"proj","type":"dimension","level":"ignored"},)"
      R"("columns":{"include_variance":true,"previous_year":2023,"granularity":"quarter","current_year":2024,)"
      R"("type":"period_comparison"},"measure":"line_count","filter":{"account_range":["8000","4000"],)"
      R"("account_ids":[],"date_range":{"from":"a","to":"b"},"dimension_filters":[{"dimension_id":"d",)"
      R"("value_ids":["v"]}]},"sort":{"direction":"desc"},"insights":{"enabled":true,"top_n":2,)"
      R"("percent_threshold":12.5}})";
  // The level under a dimension is a string, which would be wrong for an account group; it is
  // skipped because this row type has no such member.
  const auto read = json::read_body<ReportConfig>(full);
  // An empty account_ids stays an empty list and does not turn into null, and the range from 8000
  // to 4000 keeps its order. Members missing from sort and insights are filled in one by one: by
  // becomes label and amount_threshold becomes 100.0.
  EXPECT_EQ(serialize_report_config(read),
            R"({"rows":{"type":"dimension","dimension_id":"proj"},"columns":{"type":"period_comparison",)"
            R"("granularity":"quarter","current_year":2024,"previous_year":2023,"include_variance":true},)"
            R"("measure":"line_count","filter":{"account_range":["8000","4000"],"account_ids":[],)"
            R"("journal_ids":null,"date_range":{"from":"a","to":"b"},"relation_ids":null,)"
            R"("dimension_filters":[{"dimension_id":"d","value_ids":["v"]}]},"sort":{"by":"label",)"
            R"("direction":"desc"},"insights":{"enabled":true,"percent_threshold":12.5,"amount_threshold":100.0,)"
            R"("top_n":2}})");
  // Compares the definitions themselves, so a member lost in writing would show up even if both
  // texts looked plausible.
  EXPECT_EQ(deserialize_report_config(serialize_report_config(read)), read);
  // Text after the closing brace is refused, not ignored.
  EXPECT_THROW(deserialize_report_config(serialize_report_config(read) + " x"), json::JsonError);
  // Rows and columns have no default, so an empty object cannot be read back.
  EXPECT_THROW(deserialize_report_config("{}"), json::JsonError);
}

// The validation cases fix the order of the checks by breaking several rules at once. Two equal
// years of 1800 give the equal-years key and not the invalid-year key, so equality is tested
// first. A percent threshold of -0.0 is not below zero, so that case moves on to the negative
// amount. With insights disabled, a negative threshold and a top_n of 0 are accepted. A dimension
// id made only of spaces counts as empty.
TEST(ReportDefinition, RefusalsAndChecksInOrder) {
  // The column numbers are part of the expected text. A bad value inside rows or columns is
  // reported at the closing brace of that object: the level 300 ends at column 43 and is reported
  // at 44. A bad measure is reported where the value ends: 53 characters for the brace and kAcc,
  // plus 24 for the added member, make 77. A duplicate key is reported at the end of its second
  // occurrence, column 33, and a missing field at the closing brace of the object that lacks it.
  const std::vector<json::cases::Case> cases = {
      // The reader.
      {R"({"rows":{"type":"account"},"rows":{"type":"journal"},"columns":{"type":"total"}})", judge,
       "refused: duplicate field `rows` at line 1 column 33"},
      {R"({"rows":{"type":"Account"},"columns":{"type":"total"}})", judge,
       "refused: rows.type: unknown variant `Account`, expected one of `account`, `account_group`, `dimension`, "
       "`journal` at line 1 column 26"},
      {R"({"rows":{"level":1},"columns":{"type":"total"}})", judge, "refused: rows: missing field `type` at line 1 column 19"},
      {R"({"rows":[{"type":"account"}],"columns":{"type":"total"}})", judge,
       "refused: rows.type: unknown variant `type`, expected one of `account`, `account_group`, `dimension`, "
       "`journal` at line 1 column 28"},
      {R"({"rows":{"type":"account_group","level":300},"columns":{"type":"total"}})", judge,
       "refused: rows.level: invalid value: integer `300`, expected u8 at line 1 column 44"},
      {R"({"rows":{"type":"account_group","level":null},"columns":{"type":"total"}})", judge,
       "refused: rows.level: invalid type: null, expected u8 at line 1 column 45"},
      {"{" + kAcc + R"(,"measure":"DEBIT_TOTAL"})", judge,
       "refused: measure: unknown variant `DEBIT_TOTAL`, expected one of `debit_minus_credit`, `credit_minus_debit`, "
       "`debit_total`, `credit_total`, `line_count` at line 1 column 77"},
      {"{" + kAcc + R"(,"filter":null})", judge,
       "refused: filter: invalid type: null, expected struct ReportFilter at line 1 column 67"},
      {"{" + kAcc + R"(,"filter":{"dimension_filters":null}})", judge,
       "refused: filter.dimension_filters: invalid type: null, expected a sequence at line 1 column 88"},
      {"{" + kAcc + R"(,"filter":{"account_range":["1"]}})", judge,
       "refused: filter.account_range: invalid length 1, expected a tuple of size 2 at line 1 column 85"},
      {"{" + kAcc + R"(,"insights":{"top_n":-1}})", judge,
       "refused: insights.top_n: invalid value: integer `-1`, expected u32 at line 1 column 76"},
      {R"({"rows":{"type":"account"},"columns":{"type":"comparison","current_year":2024,"previous_year":2023,)"
       R"("include_variance":null}})",
       judge, "refused: columns.include_variance: invalid type: null, expected a boolean at line 1 column 123"},
      {R"({"rows":{"type":"account"}})", judge, "refused: missing field `columns` at line 1 column 27"},
      // The checks, each case failing the named check and every later one.
      {R"({"rows":{"type":"account_group","level":0},"columns":{"type":"comparison","current_year":1,)"
       R"("previous_year":1},"filter":{"date_range":{"from":"","to":""}}})",
       judge, "error.report.invalid_account_group_level"},
      {R"({"rows":{"type":"account_group","level":5},"columns":{"type":"total"}})", judge, "valid"},
      {R"({"rows":{"type":"dimension","dimension_id":"   "},"columns":{"type":"total"},)"
       R"("filter":{"account_range":["","x"]}})",
       judge, "error.report.empty_dimension_id"},
      {"{" + kAcc + R"(,"filter":{"account_range":["8000",""],"date_range":{"from":"","to":"x"}}})", judge,
       "error.report.invalid_account_range"},
      {"{" + kAcc + R"(,"filter":{"date_range":{"from":"x","to":""},"dimension_filters":[{"dimension_id":"",)"
                    R"("value_ids":[]}]}})",
       judge, "error.report.invalid_date_range"},
      {"{" + kAcc + R"(,"filter":{"dimension_filters":[{"dimension_id":"   ","value_ids":["v"]},)"
                    R"({"dimension_id":"d","value_ids":[]}]}})",
       judge, "error.report.invalid_dimension_filter"},
      {R"({"rows":{"type":"account"},"columns":{"type":"comparison","current_year":1800,"previous_year":1800},)"
       R"("insights":{"enabled":true,"top_n":0}})",
       judge, "error.report.comparison_years_equal"},
      {R"({"rows":{"type":"account"},"columns":{"type":"period_comparison","granularity":"year",)"
       R"("current_year":2024,"previous_year":1899},"insights":{"enabled":true,"top_n":0}})",
       judge, "error.report.invalid_comparison_year"},
      {"{" + kAcc + R"(,"insights":{"enabled":true,"percent_threshold":-1,"amount_threshold":-1,"top_n":0}})",
       judge, "error.report.insight_percent_negative"},
      {"{" + kAcc + R"(,"insights":{"enabled":true,"percent_threshold":-0.0,"amount_threshold":-1,"top_n":0}})",
       judge, "error.report.insight_amount_negative"},
      {"{" + kAcc + R"(,"insights":{"enabled":true,"top_n":0}})", judge, "error.report.insight_top_n_zero"},
      {"{" + kAcc + R"(,"insights":{"enabled":false,"percent_threshold":-1,"top_n":0}})", judge, "valid"},
  };
  json::cases::run(cases);
}

}  // namespace
}  // namespace brevanto::custom_reports
