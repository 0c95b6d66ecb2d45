#pragma once
// Base64 in the two forms the system speaks: standard with "=" padding (Basic authorization,
// data URLs, stored sealed values, mail headers) and base64url without padding (JWS parts,
// PKCE). The decoders are strict, so every byte string has exactly one accepted text: only
// the form's alphabet, padding exactly as the form has it, and the unused bits of the last
// symbol zero. They answer nothing for any other text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brevanto::core {

// Standard alphabet ("+", "/"), padded with "=" to a multiple of four, no line breaks.
std::string base64_encode(std::string_view bytes);

// Why a text is no standard base64: its first fault, for callers that report it. The text is
// read group by group as four characters; the last group, complete or not, is where padding
// may stand.
struct Base64Fault {
  enum class Kind {
    Length,      // the last group holds a single symbol, which carries no whole byte
    Symbol,      // a character outside the alphabet (an "=" before the padding counts)
    LastSymbol,  // the last symbol has unused bits that are not zero
    Padding,     // the last group is not completed to four by "=" (missing or too much)
  };
  Kind kind = Kind::Length;
  // Symbol, LastSymbol: the offset of the character at fault; Length: the number of symbols
  // up to and including the single one.
  std::size_t offset = 0;
  unsigned char byte = 0;  // the character at fault (Symbol, LastSymbol)
};

// The fault in words: "Invalid symbol 33, offset 4.", "Invalid input length: 5",
// "Invalid last symbol 104, offset 1." or "Invalid padding" (byte values in decimal).
std::string base64_fault_text(const Base64Fault& fault);

// The bytes of a standard base64 text: a multiple of four characters, at most two "=" at
// the end. On refusal, *fault (when given) tells why.
std::optional<std::string> base64_decode(std::string_view text, Base64Fault* fault = nullptr);

// URL alphabet ("-", "_"), no padding.
std::string base64url_encode(std::string_view bytes);

// The bytes of a base64url text without padding; an "=" is refused like any other stranger.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace brevanto::core
