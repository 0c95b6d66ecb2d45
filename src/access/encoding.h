#pragma once
// The text encodings of one-time-code enrolment: base32 secrets and percent-encoded URI labels.

#include <optional>
#include <string>
#include <string_view>

#include "core/percent_encoding.h"

namespace brevanto::access {

// RFC 4648 base32, upper-case alphabet, no "=" padding.
std::string base32_encode(std::string_view bytes);
// The bytes of such a text; nothing for any other character, an impossible length or unused
// bits that are not zero.
std::optional<std::string> base32_decode(std::string_view text);

using core::percent_encode;

}  // namespace brevanto::access
