#pragma once
// Whole numbers stored as setting texts (ports, counts, intervals).

#include <cstdint>
#include <optional>
#include <string_view>

namespace brevanto::mail {

// An unsigned decimal number of at most 64 bits: one optional leading "+", then digits
// only. Anything else (empty, a sign alone, "-", blanks, other characters, too large)
// gives nothing, and the caller uses its default.
std::optional<std::uint64_t> parse_unsigned_setting(std::string_view text);

}  // namespace brevanto::mail
