#include "core/uuid.h"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace brevanto::core {
namespace {

// 16 bytes from the operating system's secure generator, marked as version 4, variant 1.
// There is no weaker fallback: ids double as session tokens.
std::array<std::uint8_t, 16> random_v4() {
  std::array<std::uint8_t, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    throw std::runtime_error("secure random generator failed");
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  return b;
}

std::string to_hex(const std::array<std::uint8_t, 16>& b, bool hyphens) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0F];
  }
  return out;
}

}  // namespace

std::string new_uuid() { return to_hex(random_v4(), true); }
std::string new_uuid_simple() { return to_hex(random_v4(), false); }

}  // namespace brevanto::core
