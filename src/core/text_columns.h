#pragma once
// The pieces of the fixed-width lines in the system's plain-text mails.

#include <cstddef>
#include <string>
#include <string_view>

namespace brevanto::core {

// Padded with blanks to `width` code points, on the right or on the left; never cut.
std::string pad_right(std::string_view text, std::size_t width);
std::string pad_left(std::string_view text, std::size_t width);

// The Dutch name of month 1 to 12 in lower case ("januari"), "?" for any other number.
std::string dutch_month_name(unsigned month);

}  // namespace brevanto::core
