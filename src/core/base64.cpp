#include "core/base64.h"

#include <cstdint>

namespace brevanto::core {

namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{std::uint8_t(bytes[i])} << 16) |
                            (std::uint32_t{std::uint8_t(bytes[i + 1])} << 8) | std::uint8_t(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(v >> shift) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{std::uint8_t(bytes[i])} << 16;
    if (rest == 2) v |= std::uint32_t{std::uint8_t(bytes[i + 1])} << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (rest == 2) out += alphabet[(v >> 6) & 63];
    if (pad) out.append(3 - rest, '=');
  }
  return out;
}

// The symbols of a text (padding already taken off), or the first fault.
std::optional<std::string> decode_symbols(std::string_view symbols, std::string_view alphabet, Base64Fault* fault) {
  std::string out;
  out.reserve(symbols.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const auto value = alphabet.find(symbols[i]);
    if (value == std::string_view::npos) {
      if (fault) *fault = {Base64Fault::Kind::Symbol, i, static_cast<unsigned char>(symbols[i])};
      return std::nullopt;
    }
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // The bits of the last symbol that no byte uses must be zero, so every byte string has
  // exactly one accepted text.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) {
    const std::size_t last = symbols.size() - 1;
    if (fault) *fault = {Base64Fault::Kind::LastSymbol, last, static_cast<unsigned char>(symbols[last])};
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode(bytes, kStandard, true); }

std::string base64url_encode(std::string_view bytes) { return encode(bytes, kUrl, false); }

std::optional<std::string> base64_decode(std::string_view text, Base64Fault* fault) {
  if (text.size() % 4 != 0) {
    if (fault) *fault = {Base64Fault::Kind::Length, 0, 0};
    return std::nullopt;
  }
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  return decode_symbols(text.substr(0, text.size() - padding), kStandard, fault);
}

std::optional<std::string> base64url_decode(std::string_view text) {
  // One symbol alone holds no whole byte.
  if (text.size() % 4 == 1) return std::nullopt;
  return decode_symbols(text, kUrl, nullptr);
}

}  // namespace brevanto::core
