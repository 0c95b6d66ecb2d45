// The PDF writer's text encoding, its measuring and fitting of texts, and its failures.

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "pdf/document.h"
#include "support/pdf_text.h"
#include "support/temp_dir.h"

namespace brevanto::pdf {
namespace {

TEST(WinAnsi, Utf8IsWrittenInWindows1252) {
  const struct {
    std::string utf8;
    std::string win_ansi;
  } cases[] = {
      {"Boeking 42", "Boeking 42"},
      {"caf\u00e9 \u00fc\u00df", "caf\xe9 \xfc\xdf"},
      {"\u20ac 10", "\x80 10"},
      {"\u201cquote\u201d \u2013 \u2026 \u0160\u017e\u0178\u2122", "\x93quote\x94 \x96 \x85 \x8a\x9e\x9f\x99"},
      {"\u6f22 x", "? x"},                // a CJK character
      {"\U0001F600", "?"},                // outside the basic plane
      {"\u0081\u009d", "??"},             // C1 controls: those bytes mean other characters
      {std::string("a\0b\tc", 5), "a?b?c"},  // control characters have no glyph
      {"a\xff" "b", "a?b"},               // invalid UTF-8
      {"\xc3", "?"},                      // a sequence cut short
      {"\xc3\xa9\xc3", "\xe9?"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_win_ansi(c.utf8), c.win_ansi) << c.utf8;
}

TEST(WinAnsi, LettersWinAnsiLacksAreWrittenAsTheirNearestLetter) {
  const struct {
    std::string utf8;
    std::string win_ansi;
  } cases[] = {
      // Canonical decompositions: the base letter without its mark.
      {"Inhuur \u015eahin Bouw & \u0141\u00f3d\u017a Logistics \u2014 Dvo\u0159\u00e1k",
       "Inhuur Sahin Bouw & L\xf3" "dz Logistics \x97 Dvor\xe1k"},
      {"\u0150rs \u0151 \u0103 \u0219 \u021b \u010d \u0107 \u0119 \u0144 \u00e5", "Ors o a s t c c e n \xe5"},
      // The base with as many of its marks, in their canonical order, as WinAnsi has a letter for.
      {"\u01d6 \u1ec7", "\xfc e"},
      // A letter and a separate mark are composed first; a mark no WinAnsi letter carries is left out.
      {"e\u0301 x\u0301 \u0301", "\xe9 x "},
      // Letters without a decomposition, by the letter they are read as.
      {"\u0141\u0142 \u0110\u0111 \u0131 \u0126 \u0132sselmeer", "Ll Dd i H IJsselmeer"},
      // WinAnsi's own letters stay.
      {"\u00df \u00d8\u00f8 \u00c6 \u0152", "\xdf \xd8\xf8 \xc6 \x8c"},
      // Spaces and dashes of other kinds.
      {"1\u2009000 \u2212 5 \u2011", "1 000 - 5 -"},
      // No near letter.
      {"\u03b1\u03b2 \u0416", "?? ?"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_win_ansi(c.utf8), c.win_ansi) << c.utf8;
}

TEST(Measure, WidthsAreTheStandardFontsOwn) {
  // Helvetica: H 722, e 556, l 222, o 556 per 1000 units of the size; bold: H 722, e 556, l 278, o 611.
  EXPECT_NEAR(text_width_mm(Font::Helvetica, 10, "Hello"), 2278 * 10 / 1000.0 * 25.4 / 72, 1e-9);
  EXPECT_NEAR(text_width_mm(Font::HelveticaBold, 10, "Hello"), 2445 * 10 / 1000.0 * 25.4 / 72, 1e-9);
  EXPECT_DOUBLE_EQ(text_width_mm(Font::Helvetica, 18, "Hello"), 1.8 * text_width_mm(Font::Helvetica, 10, "Hello"));
  EXPECT_EQ(text_width_mm(Font::Helvetica, 10, ""), 0);
  // A letter measures as the letter it is written as.
  EXPECT_DOUBLE_EQ(text_width_mm(Font::Helvetica, 9, "\u0141\u00f3d\u017a"), text_width_mm(Font::Helvetica, 9, "L\u00f3dz"));
}

// A page with one text, read back.
testing::TextRun written(const Text& text) {
  testing::TempDir dir;
  const auto pages = testing::read_pdf_pages(render(Document{"t", {Page{210, 297, {text}}}}), dir.path());
  EXPECT_EQ(pages.size(), 1u);
  if (pages.empty() || pages[0].size() != 1) {
    ADD_FAILURE() << "not one run";
    return {};
  }
  return pages[0][0];
}

TEST(Fit, ATextWiderThanItsRoomIsShortenedWithAnEllipsis) {
  const std::string label = "Overige bedrijfskosten inzake huisvesting, energie en onderhoud van het pand";
  const testing::TextRun run = written(Text{Font::Helvetica, 9, 20, 200, label, 80});
  EXPECT_LE(run.x_end, 80);
  EXPECT_GT(run.x_end, 70);  // as much of the label as fits
  ASSERT_GT(run.text.size(), 10u);
  EXPECT_EQ(run.text.substr(run.text.size() - 3), "\u2026");
  EXPECT_EQ(label.rfind(run.text.substr(0, run.text.size() - 3), 0), 0u) << run.text;
  // What fits stays as it is.
  EXPECT_EQ(written(Text{Font::Helvetica, 9, 20, 200, "Huur", 80}).text, "Huur");
}

TEST(Fit, ATextWithALeastSizeIsSetSmallerAndStaysWhole) {
  const std::string amount = "(123.456.789.012,34)";
  const double room = 25;
  ASSERT_GT(text_width_mm(Font::HelveticaBold, 9, amount), room);
  const testing::TextRun run = written(Text{Font::HelveticaBold, 9, 145, 200, amount, 145 + room, 5});
  EXPECT_EQ(run.text, amount);
  EXPECT_LE(run.x_end, 145 + room);
  EXPECT_GT(run.x_end, 145 + room - 1);

  // Below its least size it is shortened at that size.
  const std::string name(80, 'W');
  const testing::TextRun title = written(Text{Font::HelveticaBold, 22, 20, 240, name, 190, 11});
  EXPECT_LE(title.x_end, 190);
  EXPECT_EQ(title.text.substr(title.text.size() - 3), "\u2026");
}

TEST(Fit, WithoutARightEdgeATextEndsAtThePageMargin) {
  const testing::TextRun run = written(Text{Font::Helvetica, 12, 175, 100, std::string(60, 'x')});
  EXPECT_LE(run.x_end, 210 - kPageMarginMm);
  EXPECT_EQ(run.text.substr(run.text.size() - 3), "\u2026");
}

TEST(Render, WritesAPdfDocument) {
  Document doc{"Boeking \u20ac", {Page{210, 297, {Text{Font::HelveticaBold, 14, 20, 259, "caf\u00e9"}, Line{20, 267, 190, 267}}}}};
  EXPECT_EQ(render(doc).substr(0, 5), "%PDF-");
}

TEST(Render, ALibraryFailureIsAnInternalError) {
  Document doc{"x", {Page{0, 297, {}}}};  // no page can be 0 mm wide
  try {
    render(doc);
    FAIL() << "a page of width 0 was written";
  } catch (const core::DomainError& e) {
    EXPECT_EQ(e.kind(), core::DomainError::Kind::Internal);
    ASSERT_EQ(e.causes().size(), 1u);
    EXPECT_EQ(e.causes()[0].rfind("libharu error 0x", 0), 0u) << e.causes()[0];
  }
}

}  // namespace
}  // namespace brevanto::pdf
