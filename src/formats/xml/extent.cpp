#include "formats/xml/extent.h"

#include <charconv>
#include <cstdint>
#include <system_error>

#include "formats/xml/record.h"

namespace brevanto::formats::xml {
namespace {

std::string_view trim_xml_space(std::string_view text) {
  while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
  return text;
}

// The position after the next `marker` from `from`, or the end of the text.
std::size_t after(std::string_view text, std::size_t from, std::string_view marker) {
  const std::size_t at = text.find(marker, from);
  return at == std::string_view::npos ? text.size() : at + marker.size();
}

// From just after "<!": the position after the declaration's closing '>', passing over quoted
// texts, comments and the bracketed internal subset.
std::size_t after_declaration(std::string_view text, std::size_t i) {
  int brackets = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = after(text, i + 1, std::string_view(&c, 1));
    } else if (text.compare(i, 4, "<!--") == 0) {
      i = after(text, i + 4, "-->");
    } else if (c == '[') {
      ++brackets, ++i;
    } else if (c == ']') {
      --brackets, ++i;
    } else if (c == '>' && brackets <= 0) {
      return i + 1;
    } else {
      ++i;
    }
  }
  return i;
}

bool is_xml_char(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// What is wrong with the number of a character reference (after "&#"), if anything.
std::optional<std::string> check_character_number(std::string_view body) {
  const bool hex = body.starts_with('x');
  const std::string_view digits = hex ? body.substr(1) : body;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) return "unexpected number sign";
  if (digits.empty()) return "cannot parse integer from empty string";
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
  if (ec == std::errc::result_out_of_range) return "number too large to fit in target type";
  if (ec != std::errc() || end != digits.data() + digits.size()) return "invalid digit found in string";
  if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
    return "`" + std::string(digits) + "` is not a valid codepoint";
  }
  if (!is_xml_char(value)) {
    char buffer[16];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    return "0x" + std::string(buffer, written.ptr) + " character is not permitted in XML";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_reference(std::string_view text, std::size_t at, std::size_t limit,
                                           std::size_t& end) {
  const std::size_t semicolon = text.find(';', at + 1);
  if (semicolon == std::string_view::npos || semicolon >= limit) {
    end = limit;
    return "Error while escaping character at range " + std::to_string(at) + ".." + std::to_string(limit) +
           ": Cannot find ';' after '&'";
  }
  end = semicolon + 1;
  const std::string_view name = text.substr(at + 1, semicolon - at - 1);
  if (name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot") return std::nullopt;
  if (name.starts_with('#')) {
    if (std::optional<std::string> wrong = check_character_number(name.substr(1))) {
      return "invalid character reference: " + *wrong;
    }
    return std::nullopt;
  }
  return "at " + std::to_string(at) + ".." + std::to_string(end) + ": unrecognized entity `" + std::string(name) +
         "`";
}

DocumentExtent measure_document(std::string_view text, std::string_view root_record) {
  const std::size_t n = text.size();
  std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  // Before the root: the declaration, comments, processing instructions, a document type
  // declaration and whitespace.
  while (i < n) {
    if (text.compare(i, 4, "<!--") == 0) {
      i = after(text, i + 4, "-->");
    } else if (text.compare(i, 2, "<?") == 0) {
      i = after(text, i + 2, "?>");
    } else if (text.compare(i, 2, "<!") == 0) {
      i = after_declaration(text, i + 2);
    } else if (text[i] == '<') {
      break;
    } else if (is_xml_space(text[i])) {
      ++i;
    } else {
      const std::size_t stop = std::min(text.find('<', i), n);
      fail_invalid_type(trim_xml_space(text.substr(i, stop - i)), "struct " + std::string(root_record));
    }
  }
  // The root element: only the nesting is followed; the parser judges everything else.
  std::int64_t depth = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '&') {
      std::size_t end = 0;
      if (std::optional<std::string> wrong = check_reference(text, i, std::min(text.find('<', i), n), end)) {
        return {i, std::move(wrong)};
      }
      i = end;
    } else if (c != '<') {
      ++i;
    } else if (text.compare(i, 4, "<!--") == 0) {
      i = after(text, i + 4, "-->");
    } else if (text.compare(i, 9, "<![CDATA[") == 0) {
      i = after(text, i + 9, "]]>");
    } else if (text.compare(i, 2, "<?") == 0) {
      i = after(text, i + 2, "?>");
    } else if (text.compare(i, 2, "</") == 0) {
      i = after(text, i + 2, ">");
      if (--depth <= 0) return {i, std::nullopt, true};
    } else if (text.compare(i, 2, "<!") == 0) {
      i = after(text, i + 2, ">");
    } else {
      std::size_t j = i + 1;
      std::size_t attributes = 0;
      while (j < n && text[j] != '>') {
        if (text[j] == '=' && ++attributes > kMaxAttributes) {
          return {i, "at " + std::to_string(i) + ": element with more than " + std::to_string(kMaxAttributes) +
                         " attributes"};
        }
        if (text[j] != '"' && text[j] != '\'') {
          ++j;
          continue;
        }
        const std::size_t close = std::min(text.find(text[j], j + 1), n);
        for (std::size_t k = j + 1; k < close;) {
          if (text[k] != '&') {
            ++k;
            continue;
          }
          std::size_t end = 0;
          if (std::optional<std::string> wrong = check_reference(text, k, close, end)) return {k, std::move(wrong)};
          k = end;
        }
        j = close + 1;
      }
      if (j >= n) break;
      i = j + 1;
      if (text[j - 1] != '/') {
        ++depth;
      } else if (depth == 0) {
        return {i, std::nullopt, true};  // the root is an empty-element tag
      }
    }
  }
  return {n, std::nullopt};
}

}  // namespace brevanto::formats::xml
