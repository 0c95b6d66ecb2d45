// The columns of a report and the dates that bound its selection.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "custom_reports/columns.h"
#include "custom_reports/wire.h"

namespace brevanto::custom_reports {
namespace {

// Both arguments are raw JSON pasted into the body, so they must be complete values. Rows are
// fixed to accounts because report_columns receives only the column settings and the two dates.
ReportConfig config_of(const std::string& columns, const std::string& filter = "{}") {
  return json::read_body<ReportConfig>(R"({"rows":{"type":"account"},"columns":)" + columns + R"(,"filter":)" +
                                       filter + "}");
}

std::vector<std::string> labels(const std::vector<ReportColumn>& columns) {
  std::vector<std::string> out;
  for (const auto& c : columns) out.push_back(c.label);
  return out;
}

// The bounds must be worked out first, because report_columns takes its range from them and not
// from the filter.
std::vector<ReportColumn> columns_of(const ReportConfig& config) {
  const DateBounds b = report_date_bounds(config);
  return report_columns(config.columns, b.from, b.to);
}

// Period columns cover whole calendar periods, even where the range starts or ends inside one.
TEST(ReportColumns, PeriodsByMonthQuarterAndYear) {
  const auto months = columns_of(config_of(R"({"type":"period","granularity":"month"})",
                                           R"({"date_range":{"from":"2023-11-15","to":"2024-02-01"}})"));
  EXPECT_EQ(labels(months), (std::vector<std::string>{"nov-2023", "dec-2023", "jan-2024", "feb-2024"}));
  // The range ends on 1 February, yet the last column runs to the 29th, 2024 being a leap year.
  EXPECT_EQ(months[3].condition, "t.date >= '2024-02-01' AND t.date <= '2024-02-29'");

  const auto quarters = columns_of(config_of(R"({"type":"period","granularity":"quarter"})",
                                             R"({"date_range":{"from":"2024-02-10","to":"2024-08-31"}})"));
  EXPECT_EQ(labels(quarters), (std::vector<std::string>{"Q1 2024", "Q2 2024", "Q3 2024"}));
  // August lies in the third quarter, so the condition extends to 30 September.
  EXPECT_EQ(quarters[2].condition, "t.date >= '2024-07-01' AND t.date <= '2024-09-30'");

  // A range whose start lies after its end gives no columns and no error.
  EXPECT_TRUE(columns_of(config_of(R"({"type":"period","granularity":"year"})",
                                   R"({"date_range":{"from":"2025-01-01","to":"2024-12-31"}})"))
                  .empty());

  // Without a range, or with a from that is no date, the columns start in January of this year.
  const std::string year = std::to_string(core::today_utc().year());
  const auto this_year = config_of(R"({"type":"period","granularity":"quarter"})");
  EXPECT_EQ(report_date_bounds(this_year).from, year + "-01-01");
  EXPECT_EQ(labels(columns_of(this_year)).size(), 4u);
  const auto bad_from = config_of(R"({"type":"period","granularity":"month"})",
                                  R"({"date_range":{"from":"2024-13-01","to":")" + year + R"(-02-10"}})");
  // report_date_bounds hands back the unreadable text unchanged; the fallback to January is
  // applied when the columns are built.
  EXPECT_EQ(report_date_bounds(bad_from).from, "2024-13-01");
  EXPECT_EQ(labels(columns_of(bad_from)), (std::vector<std::string>{"jan-" + year, "feb-" + year}));
  // Months outside 1 to 12 give a placeholder instead of reading past the names.
  EXPECT_EQ(month_abbreviation(0), "??");
  EXPECT_EQ(month_abbreviation(13), "??");
}

TEST(ReportColumns, ComparisonsWithTheirVariance) {
  // The current year is the earlier one here, and the filter's range is about another year. The
  // bounds must ignore that range and span from the lower year to the higher.
  const auto cmp = config_of(R"({"type":"comparison","current_year":2021,"previous_year":2024,"include_variance":true})",
                             R"({"date_range":{"from":"2000-01-01","to":"2000-01-02"}})");
  EXPECT_EQ(report_date_bounds(cmp).from, "2021-01-01");
  EXPECT_EQ(report_date_bounds(cmp).to, "2024-12-31");
  const auto columns = columns_of(cmp);
  EXPECT_EQ(labels(columns), (std::vector<std::string>{"2021", "2024", "Δ", "%"}));
  EXPECT_EQ(columns[0].condition, "t.date >= '2021-01-01' AND t.date <= '2021-12-31'");
  EXPECT_EQ(columns[3].kind, ColumnKind::Percent);
  // current and previous are positions in the column list: the percentage compares column 0, 2021,
  // with column 1, 2024.
  EXPECT_EQ(columns[3].current, 0u);
  EXPECT_EQ(columns[3].previous, 1u);

  const auto monthly = columns_of(config_of(
      R"({"type":"period_comparison","granularity":"month","current_year":2024,"previous_year":2023,"include_variance":true})"));
  // Twelve months of four columns each: current year, previous year, difference and percentage.
  // February is the second month, so its group starts at position 4.
  ASSERT_EQ(monthly.size(), 48u);
  EXPECT_EQ(labels(monthly)[4], "feb-2024");
  EXPECT_EQ(monthly[4].condition, "t.date >= '2024-02-01' AND t.date <= '2024-02-29'");
  // Each year gets its own month end: 28 days in 2023 against 29 in 2024.
  EXPECT_EQ(monthly[5].condition, "t.date >= '2023-02-01' AND t.date <= '2023-02-28'");
  EXPECT_EQ(labels(monthly)[6], "Δ-feb");
  EXPECT_EQ(monthly[7].label, "%-feb");
  // Positions count over the whole list and not within the month, so February's percentage points
  // to 4.
  EXPECT_EQ(monthly[7].current, 4u);

  const auto yearly = columns_of(config_of(
      R"({"type":"period_comparison","granularity":"year","current_year":2024,"previous_year":2023})"));
  // Without include_variance only the two year columns remain.
  EXPECT_EQ(labels(yearly), (std::vector<std::string>{"Jaar-2024", "Jaar-2023"}));
}

}  // namespace
}  // namespace brevanto::custom_reports
