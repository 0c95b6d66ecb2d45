#include "bank/date_pattern.h"

#include <cstdint>
#include <optional>

namespace brevanto::bank {
namespace {

core::DateParse failure(const char* reason) { return core::DateParse{std::nullopt, reason}; }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

core::DateParse parse_date_pattern(std::string_view text, std::string_view pattern) {
  std::optional<std::int64_t> year, month, day;
  std::size_t at = 0;
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    if (pattern[p] != '%') {
      if (at >= text.size()) return failure("premature end of input");
      if (text[at] != pattern[p]) return failure("input contains invalid characters");
      ++at;
      continue;
    }
    if (++p == pattern.size()) return failure("unsupported date pattern");
    const char directive = pattern[p];
    if (directive == '%') {
      if (at >= text.size()) return failure("premature end of input");
      if (text[at] != '%') return failure("input contains invalid characters");
      ++at;
      continue;
    }
    std::optional<std::int64_t>* target = directive == 'Y' ? &year : directive == 'm' ? &month
                                          : directive == 'd' ? &day : nullptr;
    if (target == nullptr) return failure("unsupported date pattern");
    const std::size_t width = directive == 'Y' ? 4 : 2;
    if (at >= text.size()) return failure("premature end of input");
    std::int64_t value = 0;
    std::size_t digits = 0;
    while (digits < width && at < text.size() && is_ascii_digit(text[at])) {
      value = value * 10 + (text[at++] - '0');
      ++digits;
    }
    if (digits == 0) return failure("input contains invalid characters");
    *target = value;
  }
  if (at != text.size()) return failure("trailing input");
  if (!year || !month || !day) return failure("unsupported date pattern");  // a pattern without Y, m or d
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return failure("input is out of range");
  const auto date = core::Date::try_from_ymd(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  if (!date) return failure("input is out of range");
  return core::DateParse{date, {}};
}

}  // namespace brevanto::bank
