#pragma once
// The start of a PNG file up to its header chunk, which declares the picture's size: all that
// is read of a picture before anything decodes it.

#include <cstdint>
#include <string>

namespace brevanto::testing {

inline std::string png_header(std::uint32_t width, std::uint32_t height) {
  std::string out("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (const std::uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
  }
  return out + std::string("\x08\x02\0\0\0", 5);
}

}  // namespace brevanto::testing
