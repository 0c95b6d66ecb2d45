/*
 * Turns a raw query string into a record through a table of members. The string is cut into pairs,
 * each name and value is decoded, and the reader of the matching member converts the text and
 * stores it in the record. The number and flag parsers serve those readers, and faults found here
 * leave as QueryError. The record is filled as pairs are met, so a failure can leave it partly
 * written.
 */
#include "json/query.h"

#include <bitset>

#include "core/percent_encoding.h"
#include "core/unicode.h"

namespace brevanto::json {
namespace {

std::string decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+') {
      // A percent sign without two hex digits after it, as in "5%" or "%4", is kept literally.
      out += ' ';
    } else if (c == '%' && i + 2 < s.size() && core::hex_digit_value(s[i + 1]) >= 0 && core::hex_digit_value(s[i + 2]) >= 0) {
      out += static_cast<char>(core::hex_digit_value(s[i + 1]) * 16 + core::hex_digit_value(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  // Runs after all escapes are joined, since one character may span several, as %C3%A9 does.
  return core::sanitize_utf8(out);
}

[[noreturn]] void refuse(std::string text) { throw QueryError(std::move(text)); }

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_query_pairs(std::string_view raw) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!raw.empty()) {
    const std::size_t amp = raw.find('&');
    const std::string_view piece = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view{} : raw.substr(amp + 1);
    if (piece.empty()) continue;
    // Splitting comes before decoding, so an escaped %26 or %3D stays inside its name or value;
    // "a=b=c" gives "a" and "b=c".
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      pairs.emplace_back(decode(piece), std::string());
    } else {
      pairs.emplace_back(decode(piece.substr(0, eq)), decode(piece.substr(eq + 1)));
    }
  }
  return pairs;
}

// Integers as the query strings have always been read: an optional sign, then digits
// only; the first fault met is the one reported.
std::int64_t parse_query_signed(std::string_view text, std::int64_t min, std::int64_t max) {
  if (text.empty()) refuse("cannot parse integer from empty string");
  const bool negative = text[0] == '-';
  if (text[0] == '+' || text[0] == '-') {
    text.remove_prefix(1);
    if (text.empty()) refuse("invalid digit found in string");
  }
  // Negative digits are subtracted, so the minimum is reachable: "-128" runs -1, -12, -128. The
  // range is checked after each digit, so it must include zero, and the wide type cannot overflow.
  __int128 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') refuse("invalid digit found in string");
    value = value * 10 + (negative ? -(c - '0') : (c - '0'));
    if (value > max) refuse("number too large to fit in target type");
    if (value < min) refuse("number too small to fit in target type");
  }
  return static_cast<std::int64_t>(value);
}

std::uint64_t parse_query_unsigned(std::string_view text, std::uint64_t max) {
  if (text.empty()) refuse("cannot parse integer from empty string");
  if (text[0] == '+') {
    text.remove_prefix(1);
    if (text.empty()) refuse("invalid digit found in string");
  }
  unsigned __int128 value = 0;
  for (char c : text) {
    // A minus sign is refused here too, even for "-0".
    if (c < '0' || c > '9') refuse("invalid digit found in string");
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > max) refuse("number too large to fit in target type");
  }
  return static_cast<std::uint64_t>(value);
}

bool parse_query_flag(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  refuse("provided string was not `true` or `false`");
}

void read_query_record(std::string_view raw, std::span<const QueryMember> members, void* record) {
  // Indexed by table position, so the table may hold at most kMaxMembers entries, which read_query
  // asserts.
  std::bitset<kMaxMembers> seen;
  for (const auto& [name, value] : parse_query_pairs(raw)) {
    std::size_t i = 0;
    while (i < members.size() && members[i].name != name) ++i;
    // Unknown names are ignored.
    if (i == members.size()) continue;
    if (seen[i] && !(members[i].flags & kLastWins)) refuse("duplicate field `" + name + "`");
    seen[i] = true;
    // With kLastWins earlier values are still read, so a malformed one throws even if a good one
    // follows.
    members[i].read(value, members[i].name, record);
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!seen[i] && !(members[i].flags & (kOptional | kDefaulted))) {
      refuse("missing field `" + std::string(members[i].name) + "`");
    }
  }
}

}  // namespace brevanto::json
