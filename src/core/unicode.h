#pragma once
// Unicode helpers over UTF-8 text. Invalid UTF-8 is read as U+FFFD.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::core {

// Full Unicode lower-casing (one code point may become several).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// Removes leading and trailing characters with the White_Space property.
std::string_view trim(std::string_view text);
bool is_blank(std::string_view text);  // empty after trim()
// The pieces of a comma-separated setting ("80003, 80004" -> {"80003", "80004"}): each
// trimmed, empty ones dropped, order kept.
std::vector<std::string> comma_list(std::string_view text);

bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);  // Alphabetic property
bool is_numeric(char32_t c);     // numeric characters (Nd, Nl, No)
bool is_alphanumeric(char32_t c);

// Code points of a UTF-8 text; invalid sequences give U+FFFD.
std::u32string decode_utf8(std::string_view text);
// Decodes the code point at text[i] (i < text.size()) and advances i past it. An invalid
// sequence gives U+FFFD and is skipped as its longest valid-looking start (at least one byte),
// the way the Unicode standard recommends, so "\xE2\x82" is one replacement and "\xC0\xAF" two.
char32_t next_code_point(std::string_view text, std::size_t& i);
void append_utf8(std::string& out, char32_t c);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view text);
// The text is well-formed UTF-8 (no overlongs, surrogates or code points above U+10FFFF).
bool is_valid_utf8(std::string_view text);
// The character of a Windows-1252 byte (the superset of ISO-8859-1 that Western systems
// write); 0 for the five bytes that have none (0x81, 0x8D, 0x8F, 0x90, 0x9D).
char32_t windows_1252_char(unsigned char byte);
// The offset of the first byte of the first sequence that is not, if any.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);
// Number of code points (not bytes).
std::size_t char_count(std::string_view text);
// The first n code points.
std::string_view first_chars(std::string_view text, std::size_t n);
// A label for a column of 40 characters: the text when it has at most 40 code points, else
// its first 39 followed by "…".
std::string truncate_label(std::string_view text);

// ASCII-only variants, for the places that work on ASCII alone.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
std::string_view trim_ascii(std::string_view text);

}  // namespace brevanto::core
