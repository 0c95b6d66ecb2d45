#include "formats/xml/escape.h"

#include "core/unicode.h"

namespace brevanto::formats::xml {
namespace {

// Char of XML 1.0; surrogates and code points above U+10FFFF never come out of the decoder.
bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xFFFD) || c >= 0x10000;
}

}  // namespace

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = core::next_code_point(text, i);
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '\'': out.append("&apos;"); break;
      case '"': out.append("&quot;"); break;
      default:
        if (is_xml_char(c)) core::append_utf8(out, c);
    }
  }
  return out;
}

}  // namespace brevanto::formats::xml
