#pragma once
// The escaping every hand-written XML document of the system shares.

#include <string>
#include <string_view>

namespace brevanto::formats::xml {

// The text with the five XML characters replaced (& < > ' ") and nothing else changed.
std::string xml_escape(std::string_view text);

}  // namespace brevanto::formats::xml
