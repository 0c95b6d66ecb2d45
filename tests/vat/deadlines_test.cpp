/*
 * Checks which VAT return deadline comes next for a date, which quarter it belongs to and how many
 * days are left. One table feeds the same date to next_vat_deadline and days_to_next_vat_deadline,
 * so the two must agree.
 */
#include "vat/deadlines.h"

#include <gtest/gtest.h>

#include <vector>

namespace brevanto::vat {
namespace {

using core::Date;

TEST(VatDeadlines, NextDeadlineAndTheDaysToIt) {
  struct Case {
    Date today;
    Date deadline;
    std::int64_t quarter_year;
    unsigned quarter;
    std::int64_t days;
  };
  // The deadline day itself still counts, with 0 days left, and the day after moves on a quarter:
  // 1 May 2023 gives 31 July, 91 days away. A January deadline belongs to quarter 4 of the year
  // before.
  const std::vector<Case> cases = {
      {Date::from_ymd(2023, 2, 15), Date::from_ymd(2023, 4, 30), 2023, 1, 74},
      {Date::from_ymd(2023, 4, 30), Date::from_ymd(2023, 4, 30), 2023, 1, 0},
      {Date::from_ymd(2023, 5, 1), Date::from_ymd(2023, 7, 31), 2023, 2, 91},
      {Date::from_ymd(2023, 8, 1), Date::from_ymd(2023, 10, 31), 2023, 3, 91},
      {Date::from_ymd(2023, 11, 1), Date::from_ymd(2024, 1, 31), 2023, 4, 91},
      {Date::from_ymd(2023, 12, 31), Date::from_ymd(2024, 1, 31), 2023, 4, 31},
      {Date::from_ymd(2024, 1, 15), Date::from_ymd(2024, 1, 31), 2023, 4, 16},
      {Date::from_ymd(2024, 1, 31), Date::from_ymd(2024, 1, 31), 2023, 4, 0},
      {Date::from_ymd(2024, 2, 1), Date::from_ymd(2024, 4, 30), 2024, 1, 89},  // leap year
      {Date::from_ymd(2023, 2, 1), Date::from_ymd(2023, 4, 30), 2023, 1, 88},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.today.to_string());
    const auto next = next_vat_deadline(c.today);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->date, c.deadline);
    EXPECT_EQ(next->year, c.quarter_year);
    EXPECT_EQ(next->quarter, c.quarter);
    EXPECT_EQ(days_to_next_vat_deadline(c.today), c.days);
  }
}

}  // namespace
}  // namespace brevanto::vat
