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
// fonts, and a character it lacks is written as '?'.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brevanto::pdf {

enum class Font { Helvetica, HelveticaBold };

struct Text {
  Font font = Font::Helvetica;
  double size_pt = 10;
  double x_mm = 0;
  double y_mm = 0;
  std::string text;  // UTF-8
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

// UTF-8 to WinAnsi bytes: ASCII and U+00A0-U+00FF as they are, the euro sign and the other
// characters of 0x80-0x9F on their bytes; control characters, characters WinAnsi lacks and
// invalid UTF-8 become '?'.
std::string to_win_ansi(std::string_view utf8);

}  // namespace brevanto::pdf
