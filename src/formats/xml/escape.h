#pragma once
// The escaping every hand-written XML document of the system shares.

#include <string>
#include <string_view>

namespace brevanto::formats::xml {

// The text as XML 1.0 character data or attribute value: the five XML characters replaced
// (& < > ' "), the characters XML 1.0 forbids dropped (the C0 controls other than tab, line
// feed and carriage return, and U+FFFE and U+FFFF), and every invalid UTF-8 sequence replaced
// by U+FFFD, so that whatever a text holds, the document stays one a parser reads.
std::string xml_escape(std::string_view text);
// The same, appended to out.
void append_xml_escaped(std::string& out, std::string_view text);

}  // namespace brevanto::formats::xml
