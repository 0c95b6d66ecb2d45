// The PDF writer's text encoding and its failures.

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "pdf/document.h"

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
