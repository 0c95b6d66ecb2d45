#include "formats/xml/extent.h"

#include <algorithm>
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

// What is wrong with the reference name between "&" and ";", if anything.
std::optional<std::string> check_reference_name(std::string_view name, std::uint64_t at, std::uint64_t end) {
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

// At most this much of the document is kept to be quoted in a message, however much of it the
// scan goes past: no valid reference name is longer.
constexpr std::size_t kMaxQuotedBytes = 4096;

std::string missing_semicolon(std::uint64_t at, std::uint64_t limit) {
  return "Error while escaping character at range " + std::to_string(at) + ".." + std::to_string(limit) +
         ": Cannot find ';' after '&'";
}

// The document read forward through a window that holds what is looked at now and a few bytes
// ahead, so a document of any size costs a small buffer.
class Input {
 public:
  explicit Input(core::ByteReader& reader) : reader_(reader) {}

  std::uint64_t pos() const { return base_ + at_; }
  bool at_end() { return !fill(1); }
  // The byte k places ahead; -1 past the end.
  int peek(std::size_t k = 0) { return fill(k + 1) ? static_cast<unsigned char>(window_[at_ + k]) : -1; }
  bool starts_with(std::string_view s) {
    return fill(s.size()) && std::string_view(window_).substr(at_, s.size()) == s;
  }
  void advance(std::size_t k) { at_ += k; }
  // Past the next marker, or to the end when there is none.
  void skip_past(std::string_view marker) {
    for (;;) {
      const std::size_t found = window_.find(marker, at_);
      if (found != std::string::npos) {
        at_ = found + marker.size();
        return;
      }
      // The marker may begin in the last bytes: keep them.
      at_ = std::max(at_, window_.size() >= marker.size() ? window_.size() - marker.size() + 1 : at_);
      if (!more()) {
        at_ = window_.size();
        return;
      }
    }
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;

  // True when n bytes from the current one are in the window.
  bool fill(std::size_t n) {
    while (window_.size() - at_ < n) {
      if (!more()) return false;
    }
    return true;
  }
  bool more() {
    if (ended_) return false;
    if (at_ > 0 && at_ >= window_.size() / 2) {  // drop what is behind before growing
      window_.erase(0, at_);
      base_ += at_;
      at_ = 0;
    }
    const std::size_t had = window_.size();
    window_.resize(had + kChunk);
    const std::size_t got = reader_.read(window_.data() + had, kChunk);
    window_.resize(had + got);
    if (got == 0) ended_ = true;
    return got > 0;
  }

  core::ByteReader& reader_;
  std::string window_;
  std::size_t at_ = 0;     // the current byte in the window
  std::uint64_t base_ = 0;  // the document's position of window_[0]
  bool ended_ = false;
};

// From just after "<!": past the declaration's closing '>', passing over quoted texts,
// comments and the bracketed internal subset.
void skip_declaration(Input& in) {
  int brackets = 0;
  for (int c = in.peek(); c >= 0; c = in.peek()) {
    if (c == '"' || c == '\'') {
      in.advance(1);
      const char quote = static_cast<char>(c);
      in.skip_past(std::string_view(&quote, 1));
    } else if (in.starts_with("<!--")) {
      in.advance(4);
      in.skip_past("-->");
    } else if (c == '[') {
      ++brackets, in.advance(1);
    } else if (c == ']') {
      --brackets, in.advance(1);
    } else if (c == '>' && brackets <= 0) {
      in.advance(1);
      return;
    } else {
      in.advance(1);
    }
  }
}

// At '&': the reference up to its ';', which must come before `limit` (the next '<' of
// character data, the closing quote of an attribute value). Nothing when it is good (the
// input then stands after the ';'), else its message.
std::optional<std::string> check_reference_at(Input& in, char limit) {
  const std::uint64_t at = in.pos();
  in.advance(1);
  std::string name;
  for (int c = in.peek(); c >= 0; c = in.peek()) {
    if (c == ';') {
      in.advance(1);
      return check_reference_name(name, at, in.pos());
    }
    if (c == limit) return missing_semicolon(at, in.pos());
    if (name.size() < kMaxQuotedBytes) name.push_back(static_cast<char>(c));
    in.advance(1);
  }
  return missing_semicolon(at, in.pos());
}

}  // namespace

DocumentExtent measure_document(core::ByteReader& reader, std::string_view root_record) {
  Input in(reader);
  if (in.starts_with("\xEF\xBB\xBF")) in.advance(3);
  // Before the root: the declaration, comments, processing instructions, a document type
  // declaration and whitespace.
  for (int c = in.peek(); c >= 0; c = in.peek()) {
    if (in.starts_with("<!--")) {
      in.advance(4);
      in.skip_past("-->");
    } else if (in.starts_with("<?")) {
      in.advance(2);
      in.skip_past("?>");
    } else if (in.starts_with("<!")) {
      in.advance(2);
      skip_declaration(in);
    } else if (c == '<') {
      break;
    } else if (is_xml_space(static_cast<char>(c))) {
      in.advance(1);
    } else {
      std::string text;
      for (; c >= 0 && c != '<'; c = in.peek()) {
        if (text.size() < kMaxQuotedBytes) text.push_back(static_cast<char>(c));
        in.advance(1);
      }
      fail_invalid_type(trim_xml_space(text), "struct " + std::string(root_record));
    }
  }
  // The root element: only the nesting is followed; the parser judges everything else.
  std::int64_t depth = 0;
  for (int c = in.peek(); c >= 0; c = in.peek()) {
    if (c == '&') {
      const std::uint64_t at = in.pos();
      if (std::optional<std::string> wrong = check_reference_at(in, '<')) return {at, std::move(wrong)};
    } else if (c != '<') {
      in.advance(1);
    } else if (in.starts_with("<!--")) {
      in.advance(4);
      in.skip_past("-->");
    } else if (in.starts_with("<![CDATA[")) {
      in.advance(9);
      in.skip_past("]]>");
    } else if (in.starts_with("<?")) {
      in.advance(2);
      in.skip_past("?>");
    } else if (in.starts_with("</")) {
      in.advance(2);
      in.skip_past(">");
      if (--depth <= 0) return {in.pos(), std::nullopt, true};
    } else if (in.starts_with("<!")) {
      in.advance(2);
      in.skip_past(">");
    } else {
      // A start tag: its attributes are counted, and the references in their values checked.
      const std::uint64_t tag = in.pos();
      in.advance(1);
      std::size_t attributes = 0;
      int previous = '<';
      int t = in.peek();
      while (t >= 0 && t != '>') {
        if (t == '=' && ++attributes > kMaxAttributes) {
          return {tag, "at " + std::to_string(tag) + ": element with more than " + std::to_string(kMaxAttributes) +
                           " attributes"};
        }
        if (t != '"' && t != '\'') {
          previous = t;
          in.advance(1);
          t = in.peek();
          continue;
        }
        const char quote = static_cast<char>(t);
        in.advance(1);
        for (int v = in.peek(); v >= 0 && v != quote; v = in.peek()) {
          if (v != '&') {
            in.advance(1);
            continue;
          }
          const std::uint64_t at = in.pos();
          if (std::optional<std::string> wrong = check_reference_at(in, quote)) return {at, std::move(wrong)};
        }
        if (in.at_end()) {
          t = -1;
          break;
        }
        previous = quote;
        in.advance(1);  // the closing quote
        t = in.peek();
      }
      if (t < 0) break;
      in.advance(1);  // '>'
      if (previous != '/') {
        ++depth;
      } else if (depth == 0) {
        return {in.pos(), std::nullopt, true};  // the root is an empty-element tag
      }
    }
  }
  return {in.pos(), std::nullopt};
}

DocumentExtent measure_document(std::string_view text, std::string_view root_record) {
  const core::TextSource source(text);
  return measure_document(*source.open(), root_record);
}

}  // namespace brevanto::formats::xml
