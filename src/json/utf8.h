#pragma once
// UTF-8 validity check for the JSON reader and writer (fast on ASCII text).

#include <string_view>

namespace brevanto::json {

bool is_valid_utf8(std::string_view text);

}  // namespace brevanto::json
