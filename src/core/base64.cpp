/*
 * Turns bytes into base64 text and back. The padded and the unpadded form share one encoder and
 * one symbol decoder, told apart by the alphabet passed in. The standard decoder first checks the
 * layout group by group and takes the padding off, then hands over the bare symbols; the URL
 * decoder only rules out an impossible length beforehand and leaves the rest to decode_symbols.
 */
#include "core/base64.h"

#include <cstdint>

namespace brevanto::core {

namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string out;
  // Rounded up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to uint8_t matter where char is signed: a byte above 0x7F would otherwise widen
    // with its upper bits set and spoil its neighbours.
    const std::uint32_t v = (std::uint32_t{std::uint8_t(bytes[i])} << 16) |
                            (std::uint32_t{std::uint8_t(bytes[i + 1])} << 8) | std::uint8_t(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(v >> shift) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One byte left gives two symbols, two bytes give three; the bits not covered stay zero, as
    // decode_symbols demands. "M" (0x4D) splits into 19 and 16, so "TQ==".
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
    // Old bits are never cleared; they shift out at the top, and the mask below picks out just the
    // byte that is due.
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
    // Leftover bits imply at least one symbol, so this cannot wrap. "TR" leaves the four bits 0001
    // and is refused at offset 1.
    const std::size_t last = symbols.size() - 1;
    if (fault) *fault = {Base64Fault::Kind::LastSymbol, last, static_cast<unsigned char>(symbols[last])};
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode(bytes, kStandard, true); }

std::string base64url_encode(std::string_view bytes) { return encode(bytes, kUrl, false); }

std::string base64_fault_text(const Base64Fault& fault) {
  const std::string at = std::to_string(fault.byte) + ", offset " + std::to_string(fault.offset) + ".";
  switch (fault.kind) {
    case Base64Fault::Kind::Length: return "Invalid input length: " + std::to_string(fault.offset);
    case Base64Fault::Kind::Symbol: return "Invalid symbol " + at;
    case Base64Fault::Kind::LastSymbol: return "Invalid last symbol " + at;
    case Base64Fault::Kind::Padding: return "Invalid padding";
  }
  return "Invalid padding";
}

std::optional<std::string> base64_decode(std::string_view text, Base64Fault* fault) {
  const auto refuse = [&](Base64Fault::Kind kind, std::size_t offset, char c) -> std::optional<std::string> {
    if (fault) *fault = {kind, offset, static_cast<unsigned char>(c)};
    return std::nullopt;
  };
  const auto is_symbol = [](char c) { return kStandard.find(c) != std::string_view::npos; };
  const std::size_t size = text.size();
  const std::size_t rest = size % 4;
  // A stray character at the very end (a line break, say) is named as such, not as a length.
  if (rest == 1 && text.back() != '=' && !is_symbol(text.back())) {
    return refuse(Base64Fault::Kind::Symbol, size - 1, text.back());
  }
  // Every group before the last holds four symbols; padding may stand only in the last.
  const std::size_t last_group = rest == 0 ? (size >= 4 ? size - 4 : 0) : size - rest;
  // For 8 characters the last group starts at 4, for 6 also at 4; an "=" before it is refused here
  // as a symbol.
  for (std::size_t i = 0; i < last_group; ++i) {
    if (!is_symbol(text[i])) return refuse(Base64Fault::Kind::Symbol, i, text[i]);
  }
  std::size_t symbols = 0;
  std::size_t padding = 0;
  std::size_t first_pad = 0;
  for (std::size_t i = last_group; i < size; ++i) {
    const char c = text[i];
    if (c == '=') {
      // "=" takes the place of the third or fourth symbol only.
      if (i - last_group < 2) return refuse(Base64Fault::Kind::Symbol, i, c);
      // Kept because a symbol after padding is blamed on the first "=": "QQ=Q" reports offset 2,
      // not 3.
      if (padding++ == 0) first_pad = i;
      continue;
    }
    if (padding > 0) return refuse(Base64Fault::Kind::Symbol, first_pad, '=');
    if (!is_symbol(c)) return refuse(Base64Fault::Kind::Symbol, i, c);
    ++symbols;
  }
  // An empty text passes and decodes to no bytes. "ABCDE" has one symbol in its last group and
  // reports 4 + 1 = 5.
  if (size > 0 && symbols < 2) return refuse(Base64Fault::Kind::Length, last_group + symbols, 0);
  if ((symbols + padding) % 4 != 0) return refuse(Base64Fault::Kind::Padding, 0, 0);
  return decode_symbols(text.substr(0, last_group + symbols), kStandard, fault);
}

std::optional<std::string> base64url_decode(std::string_view text) {
  // One symbol alone holds no whole byte.
  if (text.size() % 4 == 1) return std::nullopt;
  return decode_symbols(text, kUrl, nullptr);
}

}  // namespace brevanto::core
