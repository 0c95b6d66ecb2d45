#include "formats/xml/escape.h"

#include <array>

#include "core/unicode.h"

namespace brevanto::formats::xml {
namespace {

// Char of XML 1.0; surrogates and code points above U+10FFFF never come out of the decoder.
bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xFFFD) || c >= 0x10000;
}

// The bytes that stand for themselves: printable ASCII other than the five XML characters, and
// tab, line feed and carriage return. Runs of them are copied whole; everything else goes
// through the decoder one code point at a time.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[c] = true;
  for (char c : {'&', '<', '>', '\'', '"'}) plain[static_cast<unsigned char>(c)] = false;
  for (char c : {'\t', '\n', '\r'}) plain[static_cast<unsigned char>(c)] = true;
  return plain;
}();

}  // namespace

void append_xml_escaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t run = i;
    while (i < text.size() && kPlain[static_cast<unsigned char>(text[i])]) ++i;
    out.append(text.substr(run, i - run));
    if (i == text.size()) return;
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
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_xml_escaped(out, text);
  return out;
}

}  // namespace brevanto::formats::xml
