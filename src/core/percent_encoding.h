#pragma once
// Percent-encoding of values placed into URIs, query strings and form bodies.

#include <string>
#include <string_view>

namespace brevanto::core {

// Keeps ASCII letters, digits, "-", ".", "_" and "~"; every other byte (each byte of a
// multi-byte character too) becomes "%XX" in upper case.
std::string percent_encode(std::string_view text);

// The value of one hexadecimal digit in either case, or -1 for any other byte.
int hex_digit_value(char c);

}  // namespace brevanto::core
