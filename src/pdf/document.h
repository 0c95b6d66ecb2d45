#pragma once
// A small PDF writer for the documents the server prints: pages of a given size holding text
// in the two standard Helvetica fonts and straight lines. Positions are millimetres from the
// bottom-left corner of the page; a text's position is the start of its base line.
//
//   pdf::Document doc{"Boeking 42", {}};
//   pdf::Page& page = doc.pages.emplace_back(pdf::Page{210, 297, {}});
//   page.operations.push_back(pdf::Text{pdf::Font::HelveticaBold, 14, 20, 259, "Boeking #42"});
//   page.operations.push_back(pdf::Line{20, 267, 190, 267});
//   std::string bytes = pdf::render(doc);
//
// Texts are UTF-8; they are written in WinAnsi (Windows-1252), the encoding of the standard
// fonts, a character it lacks as its nearest WinAnsi letter (to_win_ansi). Every text stays
// inside its room: measured with the fonts' own widths, a text wider than its room is set
// smaller or shortened to end in "…", so it never runs into the next column or off the page.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brevanto::pdf {

enum class Font { Helvetica, HelveticaBold };

// Texts without a right edge of their own (max_x_mm kToPageMargin) end this far from the
// page's right edge.
inline constexpr double kPageMarginMm = 10;
inline constexpr double kToPageMargin = 0;
// The room a text in a column leaves before the next column starts.
inline constexpr double kColumnGapMm = 3;

struct Text {
  Font font = Font::Helvetica;
  double size_pt = 10;
  double x_mm = 0;
  double y_mm = 0;
  std::string text;  // UTF-8
  // The text ends at this x at the latest: before the next column, or at the page margin.
  double max_x_mm = kToPageMargin;
  // A text too wide for its room is first set smaller, down to this size (0: never smaller,
  // as labels; an amount is set smaller so that it stays whole), and then shortened to end in
  // "…".
  double min_size_pt = 0;
};

// An open straight line in the default width and colour.
struct Line {
  double x1_mm = 0;
  double y1_mm = 0;
  double x2_mm = 0;
  double y2_mm = 0;
};

using Operation = std::variant<Text, Line>;

struct Page {
  double width_mm = 210;
  double height_mm = 297;
  std::vector<Operation> operations;  // drawn in this order
};

struct Document {
  std::string title;  // UTF-8
  std::vector<Page> pages;
};

// The document as PDF bytes. A failure of the PDF library throws core::DomainError (Internal),
// with the library's error codes in its causes.
std::string render(const Document& document);

// The width of the UTF-8 text as it would be written (in WinAnsi) in the font and size, by
// the font's own character widths.
double text_width_mm(Font font, double size_pt, std::string_view utf8);

// UTF-8 to WinAnsi bytes, after composing what can be composed: ASCII and U+00A0-U+00FF as
// they are, the euro sign and the other characters of 0x80-0x9F on their bytes. A letter
// WinAnsi lacks is written as its base letter with as many of its marks as WinAnsi has a
// letter for (Ş "S", ř "r", ǖ "ü"), a letter without a canonical decomposition by the letter
// it is read as (Ł "L", ı "i", ĳ "ij"), a mark that no WinAnsi letter carries is left out;
// control characters, invalid UTF-8 and characters with no near letter become '?'.
std::string to_win_ansi(std::string_view utf8);

}  // namespace brevanto::pdf
