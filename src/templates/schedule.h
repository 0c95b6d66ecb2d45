#pragma once
// The date step of recurring templates, also used where future bookings are foreseen.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/date.h"

namespace brevanto::templates {

// The schedule date after `date`, always later than it. "weekly" adds 7 days; "quarterly"
// 3 calendar months, "yearly" 12, and any other text (case matters: "Weekly" too) 1. A month
// step lands on `day` (below 1 counts as 1, above 31 as 31), else on the day of `date`, moved
// back to the month's last day when the month is shorter. A month beyond the calendar gives
// `date` plus 30 days.
core::Date next_run_date(core::Date date, std::string_view interval, std::optional<std::int32_t> day);

}  // namespace brevanto::templates
