#pragma once
// The ranges use cases hold request members to, as the reference writes them (a member is
// documented_as<...> one of these): a decimal text by a pattern of the forms it may take, a
// number or an integer by its bounds.

#include <cstdint>
#include <string_view>

#include "core/validation.h"
#include "json/record.h"

// The forms of a decimal text that the amount reader takes (core::Decimal::parse_wire: a sign,
// digits with a point anywhere, an exponent), but for its digit separators, of zero or more and
// of more than zero; literals, for the schema texts that hold them.
#define BREVANTO_NOT_NEGATIVE_DECIMAL_PATTERN "^[+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]+)?$"
#define BREVANTO_POSITIVE_DECIMAL_PATTERN \
  "^[+]?(0*[1-9][0-9]*[.]?[0-9]*|0*[.][0-9]*[1-9][0-9]*)([eE][+-]?[0-9]+)?$"
// The same above zero in the plain form that core::Decimal::parse takes: digits, and a point with
// digits on both sides.
#define BREVANTO_POSITIVE_PLAIN_DECIMAL_PATTERN "^(0*[1-9][0-9]*([.][0-9]+)?|0+[.][0-9]*[1-9][0-9]*)$"

namespace brevanto::json {

// A decimal text whose forms the pattern gives.
template <const std::string_view& Pattern>
struct PatternedDecimal {};

inline constexpr std::string_view kNotNegativeDecimalPattern = BREVANTO_NOT_NEGATIVE_DECIMAL_PATTERN;
inline constexpr std::string_view kPositiveDecimalPattern = BREVANTO_POSITIVE_DECIMAL_PATTERN;
inline constexpr std::string_view kPositivePlainDecimalPattern = BREVANTO_POSITIVE_PLAIN_DECIMAL_PATTERN;

using NotNegativeDecimal = PatternedDecimal<kNotNegativeDecimalPattern>;      // zero or more
using PositiveDecimal = PatternedDecimal<kPositiveDecimalPattern>;            // more than zero
using PositivePlainDecimal = PatternedDecimal<kPositivePlainDecimalPattern>;  // the same, written plainly
struct NotNegativeNumber {};                                                   // a double of zero or more

using BookYear = Bounded<std::int32_t, core::kFirstBookYear, core::kLastBookYear>;
using CalendarMonth = Bounded<std::uint8_t, 1, 12>;

namespace detail {
inline constexpr std::string_view kPatternedDecimalHead = R"({"type":"string","format":"decimal","pattern":")";
inline constexpr std::string_view kPatternedDecimalTail = R"("})";
}  // namespace detail

template <const std::string_view& Pattern>
struct JsonCustom<PatternedDecimal<Pattern>> {
  using Head = detail::Joined<detail::kPatternedDecimalHead, Pattern>;
  static constexpr std::string_view schema = detail::Joined<Head::view, detail::kPatternedDecimalTail>::view;
};
template <>
struct JsonCustom<NotNegativeNumber> {
  static constexpr std::string_view schema = R"({"type":"number","format":"double","minimum":0})";
};

}  // namespace brevanto::json
