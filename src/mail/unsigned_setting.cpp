/*
 * Takes one leading "+" off itself, since std::from_chars accepts none, and refuses text that is
 * not consumed to its end, such as "12a".
 */
#include "mail/unsigned_setting.h"

#include <charconv>

namespace brevanto::mail {

std::optional<std::uint64_t> parse_unsigned_setting(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace brevanto::mail
