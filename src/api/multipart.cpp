#include "api/multipart.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/unicode.h"

namespace brevanto::api {

namespace {

constexpr std::size_t kMaxBoundary = 200;

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The first item of a header value (before any ";"), trimmed.
std::string_view first_item(std::string_view value) { return trim_blanks(value.substr(0, value.find(';'))); }

// A parameter of a header value ("form-data; name=\"a\"; filename=b"): a quoted value (with
// backslash escapes) or a token up to the next ";". Names compare without regard to case.
std::optional<std::string> parameter(std::string_view value, std::string_view wanted) {
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;  // past the ";"
    const std::size_t eq = value.find_first_of("=;", i);
    if (eq == std::string_view::npos || value[eq] == ';') {
      i = eq;
      continue;
    }
    const std::string_view name = trim_blanks(value.substr(i, eq - i));
    std::size_t j = eq + 1;
    while (j < value.size() && (value[j] == ' ' || value[j] == '\t')) ++j;
    std::string parsed;
    if (j < value.size() && value[j] == '"') {
      for (++j; j < value.size() && value[j] != '"'; ++j) {
        if (value[j] == '\\' && j + 1 < value.size()) ++j;
        parsed.push_back(value[j]);
      }
      if (j == value.size()) return std::nullopt;  // unclosed quote
      i = value.find(';', j);
    } else {
      i = value.find(';', j);
      parsed = std::string(trim_blanks(value.substr(j, i == std::string_view::npos ? std::string_view::npos : i - j)));
    }
    if (header_name_equals(name, wanted)) return parsed;
  }
  return std::nullopt;
}

// Reads the head lines of one part into it; false when the head is malformed or lacks a
// form-data disposition with a name.
bool read_part_head(std::string_view head, FormPart& part) {
  bool named = false;
  while (!head.empty()) {
    const std::size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view name = trim_blanks(line.substr(0, colon));
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    if (header_name_equals(name, "content-disposition")) {
      if (!header_name_equals(first_item(value), "form-data")) return false;
      auto field = parameter(value, "name");
      if (!field) return false;
      part.name = std::move(*field);
      part.filename = parameter(value, "filename").value_or("");
      named = true;
    } else if (header_name_equals(name, "content-type")) {
      part.content_type = std::string(value);
    }
  }
  return named;
}

}  // namespace

std::string part_text(const FormPart& part) {
  const std::string charset = core::ascii_lower(parameter(part.content_type, "charset").value_or(""));
  if (!charset.empty() && charset != "utf-8" && charset != "utf8") {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(charset.c_str(), &status),
                                                                       ucnv_close);
    if (U_SUCCESS(status) && converter) {
      const icu::UnicodeString text(part.content.data(), static_cast<int32_t>(part.content.size()), converter.get(),
                                    status);
      std::string utf8;
      if (U_SUCCESS(status)) return text.toUTF8String(utf8);
    }
  }
  return core::sanitize_utf8(part.content);
}

bool is_multipart_form_data(std::string_view content_type) {
  return header_name_equals(first_item(content_type), "multipart/form-data");
}

std::optional<std::vector<FormPart>> parse_multipart(std::string_view content_type, std::string_view body) {
  const auto boundary = parameter(content_type, "boundary");
  if (!boundary || boundary->empty() || boundary->size() > kMaxBoundary) return std::nullopt;
  const std::string delimiter = "\r\n--" + *boundary;
  // The first delimiter may open the body or follow a preamble; later ones follow a line end.
  std::size_t pos = 0;
  if (body.starts_with(std::string_view(delimiter).substr(2))) {
    pos = delimiter.size() - 2;
  } else if (auto first = body.find(delimiter); first != std::string_view::npos) {
    pos = first + delimiter.size();
  } else {
    return std::nullopt;
  }
  std::vector<FormPart> parts;
  while (true) {
    if (body.substr(pos).starts_with("--")) return parts;  // the closing delimiter; the epilogue is ignored
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    if (!body.substr(pos).starts_with("\r\n") || parts.size() == kMaxFormParts) return std::nullopt;
    pos += 2;
    const std::string_view window = body.substr(pos, kMaxFormPartHead + 4);
    const std::size_t head_end = window.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return std::nullopt;
    FormPart part;
    if (!read_part_head(window.substr(0, head_end), part)) return std::nullopt;
    const std::size_t content = pos + head_end + 4;
    const std::size_t end = body.find(delimiter, content);
    if (end == std::string_view::npos) return std::nullopt;
    part.content = std::string(body.substr(content, end - content));
    parts.push_back(std::move(part));
    pos = end + delimiter.size();
  }
}

}  // namespace brevanto::api
