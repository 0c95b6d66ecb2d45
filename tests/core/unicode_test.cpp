#include <gtest/gtest.h>

#include "core/unicode.h"

namespace brevanto::core {
namespace {

TEST(Unicode, FullCaseMapping) {
  struct Case {
    const char* text;
    const char* lower;
    const char* upper;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Abc 123", "abc 123", "ABC 123"},
      {"ÀÉÎõü", "àéîõü", "ÀÉÎÕÜ"},
      {"ẞ", "ß", "ẞ"},
      {"straße", "straße", "STRASSE"},      // one letter becomes two
      {"İ", "i\u0307", "İ"},                 // dotted capital I keeps its dot as a combining mark
      {"ıi", "ıi", "II"},                    // no Turkish rules: the root locale
      {"ΟΔΟΣ ΟΔΟΣ", "\u03BF\u03B4\u03BF\u03C2 \u03BF\u03B4\u03BF\u03C2", "ΟΔΟΣ ΟΔΟΣ"},  // final sigma at the end of each word
      {"ﬁx", "ﬁx", "FIX"},
      {"😀Ǆ", "😀ǆ", "😀Ǆ"},
      {"a\xFF", "a\uFFFD", "A\uFFFD"},  // invalid UTF-8 maps as U+FFFD
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
    EXPECT_EQ(to_upper(c.text), c.upper) << c.text;
  }
}

TEST(Unicode, TrimRemovesWhiteSpaceProperty) {
  struct Case {
    const char* text;
    const char* trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\n\r\v\f", ""},
      {"  a b  ", "a b"},
      {"\u00A0x\u3000", "x"},          // no-break space, ideographic space
      {"\u2028x\u0085\u2003", "x"},    // line separator, next line, em space
      {"\u200Bx", "\u200Bx"},          // zero-width space is not white space
      {"\xFF ", "\xFF"},               // an invalid byte is not white space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.text), c.trimmed) << c.text;
    EXPECT_EQ(is_blank(c.text), std::string_view(c.trimmed).empty()) << c.text;
  }
}

TEST(Unicode, CharacterClasses) {
  struct Case {
    char32_t c;
    bool white_space, alphabetic, numeric;
  };
  const Case cases[] = {
      {U'a', false, true, false},     {U'é', false, true, false},      {U'中', false, true, false},
      {U'\u0345', false, true, false},  // combining ypogegrammeni: Alphabetic, not a letter
      {U'7', false, false, true},     {U'\u0663', false, false, true},  // Arabic-Indic three (Nd)
      {U'Ⅻ', false, true, true},      // Nl, also Alphabetic
      {U'½', false, false, true},     {U'²', false, false, true},      // No
      {U'_', false, false, false},    {U' ', true, false, false},      {U'\u00A0', true, false, false},
      {U'\u200B', false, false, false}, {char32_t{0x110000}, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(is_white_space(c.c), c.white_space);
    EXPECT_EQ(is_alphabetic(c.c), c.alphabetic);
    EXPECT_EQ(is_numeric(c.c), c.numeric);
    EXPECT_EQ(is_alphanumeric(c.c), c.alphabetic || c.numeric);
  }
}

TEST(Unicode, DecodingReplacesInvalidSequences) {
  constexpr char32_t R = 0xFFFD;
  struct Case {
    std::string text;
    std::u32string decoded;
  };
  const Case cases[] = {
      {"aé€😀", U"aé€😀"},
      {"\uFFFD", U"\uFFFD"},  // the replacement character itself is valid text
      {"", U""},
      {"\xC0\xAF", {R, R}},              // overlong '/'
      {"\xE0\x80\xAF", {R, R, R}},       // overlong, three bytes
      {"\xF0\x80\x80\xAF", {R, R, R, R}},  // overlong, four bytes
      {"\xED\xA0\x80", {R, R, R}},       // UTF-16 surrogate
      {"\xF4\x90\x80\x80", {R, R, R, R}},  // above U+10FFFF
      {"\xE2\x82", {R}},                 // truncated at the end
      {"\xE2\x82x", {R, U'x'}},          // truncated before another character
      {"\xF0\x9F\x98", {R}},
      {"\x80", {R}},                     // lone continuation byte
      {"\xFF\xFE", {R, R}},
      {std::string("a\0b", 3), {U'a', 0, U'b'}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8(c.text), c.decoded) << c.text;
    EXPECT_EQ(char_count(c.text), c.decoded.size()) << c.text;
    std::string encoded;
    for (char32_t ch : c.decoded) append_utf8(encoded, ch);
    EXPECT_EQ(sanitize_utf8(c.text), encoded) << c.text;
    EXPECT_EQ(is_valid_utf8(c.text), sanitize_utf8(c.text) == c.text) << c.text;
  }
}

TEST(Unicode, EncodingAndPrefixes) {
  std::string out;
  for (char32_t c : {U'A', U'é', U'€', U'😀', char32_t{0xD800}, char32_t{0x110000}}) append_utf8(out, c);
  EXPECT_EQ(out, "Aé€😀\uFFFD\uFFFD");

  const std::string text = "aé€😀";
  EXPECT_EQ(sanitize_utf8(text), text);
  EXPECT_EQ(first_chars(text, 0), "");
  EXPECT_EQ(first_chars(text, 2), "aé");
  EXPECT_EQ(first_chars(text, 4), text);
  EXPECT_EQ(first_chars(text, 99), text);
  EXPECT_EQ(first_chars("\xE2\x82xy", 2), "\xE2\x82x");  // a bad sequence counts as one character
}

TEST(Unicode, AsciiVariantsLeaveOtherCharactersAlone) {
  EXPECT_EQ(ascii_lower("ÀBc-Z"), "Àbc-z");
  EXPECT_EQ(ascii_upper("àbC-z"), "àBC-Z");
  EXPECT_EQ(trim_ascii(" \t\v\fx y\r\n"), "x y");
  EXPECT_EQ(trim_ascii(" \t "), "");
  EXPECT_EQ(trim_ascii("\u00A0x"), "\u00A0x");
}

TEST(Unicode, TruncateLabelKeepsFortyCharactersAndCutsLongerOnes) {
  const std::string forty(40, 'x');
  EXPECT_EQ(truncate_label(forty), forty);
  EXPECT_EQ(truncate_label(forty + "y"), std::string(39, 'x').append("…"));
  EXPECT_EQ(truncate_label(""), "");
  // Characters, not bytes: forty euro signs stay whole.
  std::string euros;
  for (int i = 0; i < 40; ++i) euros += "€";
  EXPECT_EQ(truncate_label(euros), euros);
  EXPECT_EQ(char_count(truncate_label(euros + "€")), 40u);
}

}  // namespace
}  // namespace brevanto::core
