#pragma once
// The cells of every semicolon-separated file the system writes. A spreadsheet runs a cell
// that begins with "=", "+", "-" or "@" as a formula (and a tab or carriage return in front
// can hide such a start), so text that users or outside files typed goes out with a single
// quote before such a character: the sheet shows it as text. Numbers and dates that the
// system itself formats are written bare, so that they stay numbers.

#include <string>
#include <string_view>

namespace brevanto::formats::csv {

// The text with "'" in front when it begins with "=", "+", "-", "@", a tab or a carriage
// return; otherwise unchanged.
std::string defused(std::string_view text);

// A text cell: defused, then in double quotes (inner quotes doubled) when it holds ";", a
// double quote, a line feed or a carriage return. An empty text stays empty.
std::string text_cell(std::string_view text);

// A text cell always in double quotes.
std::string quoted_text_cell(std::string_view text);

}  // namespace brevanto::formats::csv
