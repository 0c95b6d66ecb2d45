#pragma once
// Values that travel in a message key's parameters ("error.key|name=value&name=value").

#include <algorithm>
#include <string>
#include <string_view>

namespace brevanto::core {

// The value with the key's own separators blanked, so a text from a request or a row cannot
// add parameters of its own or cut the one it is in short.
inline std::string key_param_value(std::string_view value) {
  std::string text(value);
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '|' || c == '&' || c == '='; }, ' ');
  return text;
}

}  // namespace brevanto::core
