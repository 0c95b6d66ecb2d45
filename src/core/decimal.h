#pragma once
// Exact decimal numbers for money, rates and quantities.
//
// A value is mantissa / 10^scale with |mantissa| < 2^96 and 0 <= scale <= 28.
// The scale is kept as written (12.50 stays 12.50); equality and ordering are
// numeric (10.0 == 10.00). Sums take the larger scale, products the sum of the
// scales. Every operation that cannot be represented throws DecimalOverflow;
// nothing wraps around.

#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brevanto::core {

struct DecimalOverflow : std::overflow_error {
  using std::overflow_error::overflow_error;
};

struct DivisionByZero : std::domain_error {
  using std::domain_error::domain_error;
};

// Thrown by Decimal::parse with the parser's own description of the fault.
struct DecimalParseError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

class Decimal {
 public:
  static constexpr int kMaxScale = 28;

  Decimal() = default;  // 0 with scale 0
  Decimal(std::int64_t value) : mantissa_(value) {}  // NOLINT: integers convert implicitly

  // mantissa / 10^scale; throws DecimalOverflow when |mantissa| >= 2^96 or scale > 28.
  static Decimal from_parts(__int128 mantissa, int scale);

  // Stored form: an optional '-', digits, optionally '.' and digits ("12.50", "-3", "0.5").
  // Throws DecimalParseError with a description of the fault; refuses what does not fit.
  static Decimal parse(std::string_view text);
  static std::optional<Decimal> try_parse(std::string_view text) noexcept;

  // Wire form of a JSON string: plain notation with an optional '+' or '-', at most one
  // point (".5" allowed), underscores between digits ignored; else scientific notation
  // ("1.5e3"). Only a value held exactly is read: more than 28 places after the point, or
  // more digits than the mantissa holds, is refused unless the digits beyond are zeros
  // (which are dropped), and so is an integer part that does not fit. Nothing is rounded.
  static std::optional<Decimal> parse_wire(std::string_view text) noexcept;
  // The same for the text of a binary floating-point number, which is an approximation
  // anyway: fraction digits beyond what fits are cut off, rounding the last kept digit up
  // when the first cut digit is 5 or more.
  static std::optional<Decimal> parse_wire_rounded(std::string_view text) noexcept;

  // Canonical text: '-' when negative (never "-0"), digits, '.' and exactly scale()
  // fraction digits when scale() > 0, no exponent.
  std::string to_string() const;

  __int128 mantissa() const { return mantissa_; }
  int scale() const { return scale_; }
  bool is_zero() const { return mantissa_ == 0; }
  bool is_negative() const { return mantissa_ < 0; }
  bool is_positive() const { return mantissa_ > 0; }

  Decimal operator-() const;
  Decimal abs() const;

  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  // Quotient to at most 28 significant digits, rounded half to even, trailing zeros
  // beyond the larger operand scale dropped. Throws DivisionByZero.
  friend Decimal operator/(const Decimal& a, const Decimal& b);
  Decimal& operator+=(const Decimal& o) { return *this = *this + o; }
  Decimal& operator-=(const Decimal& o) { return *this = *this - o; }
  Decimal& operator*=(const Decimal& o) { return *this = *this * o; }
  Decimal& operator/=(const Decimal& o) { return *this = *this / o; }

  // Non-throwing forms for callers that report overflow themselves.
  static std::optional<Decimal> checked_add(const Decimal& a, const Decimal& b) noexcept;
  static std::optional<Decimal> checked_mul(const Decimal& a, const Decimal& b) noexcept;

  friend bool operator==(const Decimal& a, const Decimal& b);
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

  // To `dp` fraction digits, half to even; a value with fewer digits is left as it is.
  Decimal round_dp(int dp) const;
  // To `dp` fraction digits, half away from zero; fewer digits are left as they are.
  Decimal round_dp_half_up(int dp) const;
  // Cut to `dp` fraction digits (toward zero); fewer digits are left as they are.
  Decimal trunc_dp(int dp) const;
  // Exactly `dp` fraction digits: padded with zeros, or rounded half to even.
  Decimal with_scale(int dp) const;
  // Trailing fraction zeros removed (12.500 -> 12.5, 10.00 -> 10).
  Decimal normalized() const;

  // Nearest double, for the rare places that need floating point (never for money sums).
  double to_double() const;
  // Integer part (toward zero) when it fits.
  std::optional<std::int64_t> to_int64() const;

 private:
  __int128 mantissa_ = 0;
  int scale_ = 0;
};

std::ostream& operator<<(std::ostream& os, const Decimal& d);

}  // namespace brevanto::core
