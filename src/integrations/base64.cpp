#include <string>

#include "access/encoding.h"
#include "integrations/crypto.h"
#include "integrations/error.h"

namespace brevanto::integrations {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int symbol_value(char c) {
  const auto pos = kAlphabet.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

[[noreturn]] void refuse(const std::string& why) { throw IntegrationError::crypto("base64 decode: " + why); }

}  // namespace

std::string base64_encode(const std::uint8_t* data, std::size_t size) {
  return access::base64_encode(std::string_view(reinterpret_cast<const char*>(data), size));
}

Bytes base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) refuse("Invalid input length.");
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int bit_count = 0;
  const std::size_t symbols = text.size() - padding;
  for (std::size_t i = 0; i < symbols; ++i) {
    const int value = symbol_value(text[i]);
    if (value < 0) {
      refuse("Invalid byte " + std::to_string(static_cast<unsigned char>(text[i])) + ", offset " + std::to_string(i) +
             ".");
    }
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out.push_back(static_cast<std::uint8_t>((bits >> bit_count) & 0xFF));
    }
  }
  // The bits of the last symbol that no byte uses must be zero, so every byte string has
  // exactly one accepted text.
  if (bit_count > 0 && (bits & ((1U << bit_count) - 1)) != 0) {
    refuse("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[symbols - 1])) + ", offset " +
           std::to_string(symbols - 1) + ".");
  }
  return out;
}

}  // namespace brevanto::integrations
