/*
 * Builds text cells for semicolon-separated output; both cell forms go through defused first, so
 * the added quote ends up inside the double quotes.
 */
#include "formats/csv/cell.h"

namespace brevanto::formats::csv {

std::string defused(std::string_view text) {
  if (text.empty() || std::string_view("=+-@\t\r").find(text.front()) == std::string_view::npos) {
    return std::string(text);
  }
  return "'" + std::string(text);
}

std::string text_cell(std::string_view text) {
  std::string cell = defused(text);
  // For example =1;2 is defused to '=1;2 and then quoted for its semicolon.
  if (cell.find_first_of(";\"\r\n") == std::string::npos) return cell;
  return quoted_text_cell(text);
}

std::string quoted_text_cell(std::string_view text) {
  std::string out = "\"";
  for (const char c : defused(text)) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace brevanto::formats::csv
