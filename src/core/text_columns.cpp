/*
 * Lays out text by code points instead of bytes, so that accented letters keep the columns
 * straight, and looks up month names.
 */
#include "core/text_columns.h"

#include <array>

#include "core/unicode.h"

namespace brevanto::core {

std::string pad_right(std::string_view text, std::size_t width) {
  const std::size_t n = char_count(text);
  // Testing before subtracting matters because std::size_t wraps: 12 code points in a width of 10
  // must give no blanks.
  return std::string(text) + std::string(n < width ? width - n : 0, ' ');
}

std::string pad_left(std::string_view text, std::size_t width) {
  const std::size_t n = char_count(text);
  return std::string(n < width ? width - n : 0, ' ') + std::string(text);
}

std::string dutch_month_name(unsigned month) {
  constexpr std::array<const char*, 12> kNames = {"januari", "februari", "maart",     "april",   "mei",      "juni",
                                                  "juli",    "augustus", "september", "oktober", "november", "december"};
  return month >= 1 && month <= 12 ? kNames[month - 1] : "?";
}

}  // namespace brevanto::core
