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

// Why a text is no standard base64: its first fault, for callers that report it.
struct Base64Fault {
  enum class Kind {
    Length,      // not a multiple of four characters
    Symbol,      // a character outside the alphabet (an "=" before the padding counts)
    LastSymbol,  // the last symbol has unused bits that are not zero
  };
  Kind kind = Kind::Length;
  std::size_t offset = 0;  // of the character at fault (Symbol, LastSymbol)
  unsigned char byte = 0;  // that character
};

// The bytes of a standard base64 text: a multiple of four characters, at most two "=" at
// the end. On refusal, *fault (when given) tells why.
std::optional<std::string> base64_decode(std::string_view text, Base64Fault* fault = nullptr);

// URL alphabet ("-", "_"), no padding.
std::string base64url_encode(std::string_view bytes);

// The bytes of a base64url text without padding; an "=" is refused like any other stranger.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace brevanto::core
