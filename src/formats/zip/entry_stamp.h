#pragma once
// What every entry of our archives carries, whichever writer makes it, so that the streamed
// archive and the one built in memory agree (byte for byte where an entry fits one piece).

#include <cstdint>

namespace brevanto::formats::zip {

inline constexpr std::uint16_t kDosDate1980 = 0x0021;  // 1980-01-01, midnight
inline constexpr int kCompressionLevel = 6;
inline constexpr std::uint32_t kRegularFileMode = 0100644;

}  // namespace brevanto::formats::zip
