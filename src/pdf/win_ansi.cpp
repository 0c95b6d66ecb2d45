// Text in the encoding of the standard PDF fonts, each character that encoding lacks as the
// letter nearest to it.

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/unicode.h"
#include "pdf/document.h"

namespace brevanto::pdf {
namespace {

// The WinAnsi (Windows-1252) byte of the character; 0 when WinAnsi has none.
char win_ansi_byte(char32_t c) {
  if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  if (c > 0xFF) {
    for (unsigned byte = 0x80; byte <= 0x9F; ++byte) {
      if (core::windows_1252_char(static_cast<unsigned char>(byte)) == c) return static_cast<char>(byte);
    }
  }
  return 0;
}

// Letters that have no canonical decomposition, by the letters they are read as, and the
// dashes WinAnsi lacks by its hyphen-minus. Sorted by character.
struct Nearest {
  char32_t c;
  std::string_view text;
};
constexpr Nearest kNearest[] = {
    {U'\u0110', "D"},  {U'\u0111', "d"}, {U'\u0126', "H"},  {U'\u0127', "h"},  {U'\u0131', "i"},
    {U'\u0132', "IJ"}, {U'\u0133', "ij"}, {U'\u013F', "L"}, {U'\u0140', "l"},  {U'\u0141', "L"},
    {U'\u0142', "l"},  {U'\u0149', "'n"}, {U'\u014A', "N"}, {U'\u014B', "n"},  {U'\u0166', "T"},
    {U'\u0167', "t"},  {U'\u017F', "s"},  {U'\u0180', "b"}, {U'\u0197', "I"},  {U'\u01B5', "Z"},
    {U'\u01B6', "z"},  {U'\u01E4', "G"},  {U'\u01E5', "g"}, {U'\u0237', "j"},  {U'\u0268', "i"},
    {U'\u2010', "-"},  {U'\u2011', "-"},  {U'\u2012', "-"}, {U'\u2212', "-"},
};

struct Normalizers {
  const icu::Normalizer2* compose = nullptr;
  const icu::Normalizer2* decompose = nullptr;
};

// ICU's built-in data holds both, so they are always there.
const Normalizers& normalizers() {
  static const Normalizers n = [] {
    UErrorCode status = U_ZERO_ERROR;
    Normalizers made;
    made.compose = icu::Normalizer2::getNFCInstance(status);
    made.decompose = icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? made : Normalizers{};
  }();
  return n;
}

// The WinAnsi letter of a canonical decomposition, base letter first, then its marks: the
// base with as many of its marks as WinAnsi has a letter for, else the base alone; 0 when the
// base itself is none of WinAnsi's.
char composed_byte(const icu::UnicodeString& decomposition, const icu::Normalizer2& compose) {
  std::vector<std::int32_t> ends;  // after the base, after each mark
  for (std::int32_t i = 0; i < decomposition.length();) {
    i = decomposition.moveIndex32(i, 1);
    ends.push_back(i);
  }
  for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString letter = compose.normalize(decomposition.tempSubString(0, *end), status);
    if (U_SUCCESS(status) && letter.countChar32() == 1) {
      if (const char byte = win_ansi_byte(static_cast<char32_t>(letter.char32At(0)))) return byte;
    }
  }
  return 0;
}

void append_nearest(std::string& out, char32_t c, const Normalizers& n) {
  if (const char byte = win_ansi_byte(c)) {
    out += byte;
    return;
  }
  // A mark that no WinAnsi letter carries: the letter before it stands bare.
  if ((U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0) return;
  if (n.decompose != nullptr) {
    icu::UnicodeString decomposition;
    if (n.decompose->getDecomposition(static_cast<UChar32>(c), decomposition)) {
      if (const char byte = composed_byte(decomposition, *n.compose)) {
        out += byte;
        return;
      }
    }
  }
  const auto near = std::lower_bound(std::begin(kNearest), std::end(kNearest), c,
                                     [](const Nearest& entry, char32_t wanted) { return entry.c < wanted; });
  if (near != std::end(kNearest) && near->c == c) {
    out += near->text;
    return;
  }
  // Spaces of other widths are spaces.
  out += c > 0xFF && core::is_white_space(c) ? ' ' : '?';
}

}  // namespace

std::string to_win_ansi(std::string_view utf8) {
  const Normalizers& n = normalizers();
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(core::sanitize_utf8(utf8));
  if (n.compose != nullptr) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString composed = n.compose->normalize(text, status);
    if (U_SUCCESS(status)) text = std::move(composed);
  }
  std::string out;
  out.reserve(utf8.size());
  for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    append_nearest(out, static_cast<char32_t>(text.char32At(i)), n);
  }
  return out;
}

}  // namespace brevanto::pdf
