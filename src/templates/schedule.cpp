/*
 * Steps a date to the next run: seven days for weekly, else whole months, one unless quarterly or
 * yearly.
 */
#include "templates/schedule.h"

#include <algorithm>

namespace brevanto::templates {
core::Date next_run_date(core::Date date, std::string_view interval, std::optional<std::int32_t> day) {
  if (interval == "weekly") return date.add_days(7);
  const int months = interval == "quarterly" ? 3 : interval == "yearly" ? 12 : 1;
  const core::Ymd from = date.ymd();
  // 30 November 2024, quarterly: 24288 + 10 + 3 = 24301, which is February 2025, day 28.
  const std::int64_t month_index = from.year * 12 + (from.month - 1) + months;
  const std::int64_t year = (month_index >= 0 ? month_index : month_index - 11) / 12;  // rounded down
  const unsigned month = static_cast<unsigned>(month_index - year * 12) + 1;
  // Day 31 gives 28 February, then 31 March; without a day, the 28th carries on.
  const unsigned wanted = static_cast<unsigned>(std::clamp<std::int64_t>(day.value_or(from.day), 1, 31));
  if (!core::is_calendar_year(year)) return date.add_days(30);
  return core::Date::from_ymd(year, month, std::min(wanted, core::days_in_month(year, month)));
}

}  // namespace brevanto::templates
