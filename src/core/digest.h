#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace brevanto::core {

// The SHA-256 digest of the text's bytes as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view text);
// The same of the pieces' bytes one after the other, without joining them first.
std::string sha256_hex(std::initializer_list<std::string_view> pieces);

}  // namespace brevanto::core
