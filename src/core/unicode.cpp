/*
 * Reads, checks and converts UTF-8 text around a single decoder, next_code_point, and a single
 * encoder, append_utf8. Trimming, counting, cutting and validating walk a text by letting the
 * decoder advance a byte index. It moves at least one byte per call, so these loops end, but each
 * must keep the index below the text's size. Case mapping converts to UTF-16 for ICU and back,
 * except that pure ASCII is lower-cased directly.
 */
#include "core/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace brevanto::core {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t len;
  // Narrowing the second byte alone is enough to shut out overlongs, surrogates and values above
  // U+10FFFF; later bytes take the full continuation range.
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlongs
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // no overlongs
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // No well-formed sequence starts with 0x80-0xC1 or 0xF5-0xFF: the first are continuation bytes
    // or leads of overlong ASCII, the others lead beyond U+10FFFF.
    ++i;
    return kReplacement;
  }
  // n counts the accepted bytes, lead byte included. Each further byte adds six bits: E2 82 AC
  // goes from 0x2 to 0x82 to 0x20AC.
  std::size_t n = 1;
  while (n < len) {
    if (i + n >= text.size()) break;
    const auto b = static_cast<unsigned char>(text[i + n]);
    if (n == 1 ? (b < lo || b > hi) : !is_continuation(b)) break;
    cp = (cp << 6) | (b & 0x3F);
    ++n;
  }
  // A byte that broke the sequence is not consumed, so the next call reads it afresh: 0xE2
  // followed by "(" gives one replacement and then the parenthesis.
  i += n;
  return n == len ? cp : kReplacement;
}

namespace {

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_code_point(text, i);
    // Beyond the 16-bit range the code point is split into a surrogate pair: U+1F600 leaves 0xF600
    // after the subtraction, giving D83D and DE00.
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string from_utf16(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A surrogate without its partner falls through to append_utf8, which writes U+FFFD for it.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, c);
  }
  return out;
}

using CaseMapper = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Full case mapping with the root locale: no language-specific rules (the dotted and
// dotless i of Turkish map as everywhere else).
std::string map_case(std::string_view text, CaseMapper mapper) {
  const std::u16string src = to_utf16(text);
  // Mapping can lengthen a text, as "ß" upper-cases to "SS"; the 16 spare units absorb small
  // growth without a second pass.
  std::u16string dst(src.size() + 16, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const auto src_len = static_cast<int32_t>(src.size());
  int32_t len = mapper(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                       reinterpret_cast<const UChar*>(src.data()), src_len, "", &status);
  // ICU reports the full length even when the buffer is too small, so the second call gets exactly
  // that size. The status must be reset first, because ICU functions return at once on a failure
  // code already set.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    dst.assign(static_cast<std::size_t>(len), u'\0');
    status = U_ZERO_ERROR;
    len = mapper(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                 reinterpret_cast<const UChar*>(src.data()), src_len, "", &status);
  }
  if (U_FAILURE(status)) throw std::runtime_error(std::string("case mapping failed: ") + u_errorName(status));
  dst.resize(static_cast<std::size_t>(len));
  return from_utf16(dst);
}

}  // namespace

std::string to_lower(std::string_view text) {
  // Plain ASCII maps letter by letter: without the round trip through UTF-16, lower-casing a
  // long bank text costs one copy instead of five.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return ascii_lower(text);
  }
  return map_case(text, u_strToLower);
}
std::string to_upper(std::string_view text) { return map_case(text, u_strToUpper); }

std::string_view trim(std::string_view text) {
  // begin at text.size() means nothing found yet; end moves past each character that is not white
  // space. For "  a b " they finish at 2 and 5, while an all-blank text leaves begin above end.
  // The result points into the caller's text.
  std::size_t begin = text.size(), end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    if (!is_white_space(next_code_point(text, i))) {
      if (begin == text.size()) begin = start;
      end = i;
    }
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::vector<std::string> comma_list(std::string_view text) {
  std::vector<std::string> pieces;
  while (true) {
    // A comma byte never occurs inside a multi-byte UTF-8 sequence, so a byte search is enough.
    // Without a comma, substr takes the whole rest as the last piece.
    const std::size_t comma = text.find(',');
    const std::string_view piece = trim(text.substr(0, comma));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (comma == std::string_view::npos) return pieces;
    text.remove_prefix(comma + 1);
  }
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool is_alphabetic(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }

bool is_numeric(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out += next_code_point(text, i);
  return out;
}

char32_t windows_1252_char(unsigned char byte) {
  // The bytes 0x80-0x9F; the code points U+0080-U+009F themselves have no place in it.
  static constexpr std::array<char32_t, 32> k80To9F = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  // Bytes outside the table equal their code points, as in ISO-8859-1: 0x80 gives U+20AC, 0xE9
  // stays U+00E9.
  return byte >= 0x80 && byte <= 0x9F ? k80To9F[byte - 0x80] : byte;
}

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values above U+10FFFF have no UTF-8 form; replacing them here keeps what is
  // appended well-formed whatever the caller passes.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string sanitize_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) append_utf8(out, next_code_point(text, i));
  return out;
}

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    // A replacement character is an error unless the text spells U+FFFD itself.
    if (next_code_point(text, i) == kReplacement && text.substr(start, i - start) != "\xEF\xBF\xBD") return start;
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view text) { return !first_invalid_utf8(text); }

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) next_code_point(text, i);
  return n;
}

std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; count < n && i < text.size(); ++count) next_code_point(text, i);
  // i stands on a code point boundary, so no character is split; a text with fewer than n comes
  // back whole.
  return text.substr(0, i);
}

std::string truncate_label(std::string_view text) {
  constexpr std::size_t kWidth = 40;
  if (char_count(text) <= kWidth) return std::string(text);
  return std::string(first_chars(text, kWidth - 1)) + "\u2026";
}

// Bytes from 0x80 up fall outside the tested range, so UTF-8 sequences pass through unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  // A character that is no blank exists by now, so find_last_not_of cannot return npos.
  return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

}  // namespace brevanto::core
