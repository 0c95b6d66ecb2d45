#pragma once
// Dates read by a stored pattern such as "%d-%m-%Y". Patterns come from user-editable bank
// profiles, so they are interpreted here and never handed to a printf or strftime function.

#include <string_view>

#include "core/date.h"

namespace brevanto::bank {

// %Y a year of one to four digits, %m and %d a month and day of one or two digits, %% a
// percent sign; every other pattern character must stand in the text as it is. The whole
// text must be consumed. On failure `error` holds the reason, in the words of core::parse_date
// ("premature end of input", "input contains invalid characters", "trailing input",
// "input is out of range") or "unsupported date pattern" for any other directive.
core::DateParse parse_date_pattern(std::string_view text, std::string_view pattern);

}  // namespace brevanto::bank
