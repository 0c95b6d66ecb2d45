#pragma once
// Dates read by a stored pattern such as "%d-%m-%Y". Patterns come from user-editable bank
// profiles, so they are interpreted here and never handed to a printf or strftime function.

#include <optional>
#include <string>
#include <string_view>

#include "core/date.h"

namespace brevanto::bank {

// The directives the reader takes, as a refusal lists them.
inline constexpr std::string_view kDatePatternDirectives = "%Y %m %d %H %I %M %S %p %T %R %%";

// %Y a year of one to four digits; %m, %d, %H, %I, %M and %S a month, day, hour (0-23, and 1-12
// for %I), minute and second (0-60) of one or two digits; %p "AM" or "PM" in any case; %T and
// %R "%H:%M:%S" and "%H:%M"; %% a percent sign. Every other pattern character must stand in the
// text as it is, and the whole text must be consumed. The date is the booking date: a time
// read with it is held to its ranges and then dropped. On failure `error` holds the reason, in
// the words of core::parse_date ("premature end of input", "input contains invalid characters",
// "trailing input", "input is out of range") or "unsupported date pattern" for a pattern that
// date_pattern_fault refuses.
core::DateParse parse_date_pattern(std::string_view text, std::string_view pattern);

// Why parse_date_pattern can read no text with `pattern` (a directive it does not take, a lone
// "%" at the end, no %Y, %m or %d), none when it can.
std::optional<std::string> date_pattern_fault(std::string_view pattern);

}  // namespace brevanto::bank
