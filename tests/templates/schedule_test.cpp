// The date step of recurring templates.

#include "templates/schedule.h"

#include <gtest/gtest.h>

#include <string>

namespace brevanto::templates {
namespace {
namespace schedule_test {

core::Date date(const char* text) { return core::try_parse_date(text).value(); }

TEST(NextRunDate, Table) {
  struct Case {
    const char* from;
    const char* interval;
    std::optional<std::int32_t> day;
    const char* expected;
  };
  const Case cases[] = {
      {"2024-01-31", "monthly", std::nullopt, "2024-02-29"},  // shortened to February's last day
      {"2024-02-29", "monthly", std::nullopt, "2024-03-29"},  // and the day stays lowered
      {"2024-01-31", "monthly", 31, "2024-02-29"},
      {"2024-02-29", "monthly", 31, "2024-03-31"},            // the day comes back
      {"2023-01-31", "monthly", 31, "2023-02-28"},
      {"2024-03-15", "monthly", 0, "2024-04-01"},             // below 1 counts as 1
      {"2024-03-15", "monthly", -4, "2024-04-01"},
      {"2024-03-15", "monthly", 45, "2024-04-30"},            // above 31 counts as 31
      {"2024-03-15", "monthly", 1, "2024-04-01"},
      {"2024-12-15", "monthly", std::nullopt, "2025-01-15"},  // over the year's end
      {"2023-11-15", "quarterly", std::nullopt, "2024-02-15"},
      {"2024-02-29", "yearly", std::nullopt, "2025-02-28"},
      {"2024-12-30", "weekly", 15, "2025-01-06"},             // seven days; the day plays no part
      {"2024-03-15", "WEEKLY", std::nullopt, "2024-04-15"},   // only "weekly" itself is weekly
      {"2024-03-15", "Weekly", std::nullopt, "2024-04-15"},
      {"2024-03-15", "", std::nullopt, "2024-04-15"},
      {"2024-03-15", "biweekly", std::nullopt, "2024-04-15"},
      {"-0001-12-10", "monthly", std::nullopt, "0000-01-10"},  // across year zero
      {"+262142-12-10", "monthly", std::nullopt, "+262143-01-09"},  // beyond the calendar: 30 days on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + c.interval);
    EXPECT_EQ(next_run_date(date(c.from), c.interval, c.day).to_string(), c.expected);
  }
}

}  // namespace schedule_test
}  // namespace
}  // namespace brevanto::templates
