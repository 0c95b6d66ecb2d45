#include "core/decimal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <ostream>

namespace brevanto::core {
namespace {

using u128 = unsigned __int128;

constexpr u128 kMantissaLimit = u128{1} << 96;

constexpr u128 pow10(int n) {  // n <= 38
  u128 r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

constexpr u128 magnitude(__int128 m) { return m < 0 ? -static_cast<u128>(m) : static_cast<u128>(m); }

// An unsigned 384-bit magnitude: wide enough for every intermediate value (a product of
// two mantissas, a mantissa scaled by 10^57 for a division), so nothing is lost before
// the one final rounding.
struct Wide {
  static constexpr int kLimbs = 12;
  std::array<std::uint32_t, kLimbs> limb{};  // least significant first

  static Wide from(u128 v) {
    Wide w;
    for (int i = 0; i < 4; ++i, v >>= 32) w.limb[i] = static_cast<std::uint32_t>(v);
    return w;
  }

  static Wide product(u128 a, u128 b) {  // a, b < 2^128
    Wide x = from(a), y = from(b), r;
    for (int i = 0; i < 4; ++i) {
      std::uint64_t carry = 0;
      for (int j = 0; j < 4; ++j) {
        std::uint64_t t = std::uint64_t{r.limb[i + j]} + std::uint64_t{x.limb[i]} * y.limb[j] + carry;
        r.limb[i + j] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
      }
      r.limb[i + 4] = static_cast<std::uint32_t>(carry);
    }
    return r;
  }

  // The low 128 bits; the value when it is below the mantissa limit.
  u128 low() const {
    u128 v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 32) | limb[i];
    return v;
  }

  bool is_zero() const {
    return std::all_of(limb.begin(), limb.end(), [](std::uint32_t l) { return l == 0; });
  }
  bool is_odd() const { return limb[0] & 1; }

  void mul_small(std::uint32_t m) {
    std::uint64_t carry = 0;
    for (auto& l : limb) {
      std::uint64_t t = std::uint64_t{l} * m + carry;
      l = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
  }

  void mul_pow10(int n) {
    for (; n >= 9; n -= 9) mul_small(1'000'000'000);
    if (n > 0) mul_small(static_cast<std::uint32_t>(pow10(n)));
  }

  // Divides by d (0 < d < 2^96, so every partial remainder shifted by 32 bits fits in
  // 128 bits) and returns the remainder.
  u128 divmod(u128 d) {
    u128 rem = 0;
    for (int i = kLimbs - 1; i >= 0; --i) {
      u128 cur = (rem << 32) | limb[i];
      limb[i] = static_cast<std::uint32_t>(cur / d);
      rem = cur % d;
    }
    return rem;
  }

  void add(const Wide& o) {
    std::uint64_t carry = 0;
    for (int i = 0; i < kLimbs; ++i) {
      std::uint64_t t = std::uint64_t{limb[i]} + o.limb[i] + carry;
      limb[i] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
  }

  void sub(const Wide& o) {  // requires *this >= o
    std::uint64_t borrow = 0;
    for (int i = 0; i < kLimbs; ++i) {
      std::uint64_t t = std::uint64_t{limb[i]} - o.limb[i] - borrow;
      limb[i] = static_cast<std::uint32_t>(t);
      borrow = (t >> 32) ? 1 : 0;
    }
  }

  friend std::strong_ordering operator<=>(const Wide& a, const Wide& b) {
    for (int i = kLimbs - 1; i >= 0; --i) {
      if (a.limb[i] != b.limb[i]) return a.limb[i] <=> b.limb[i];
    }
    return std::strong_ordering::equal;
  }
  friend bool operator==(const Wide& a, const Wide& b) = default;
};

const Wide kWideMantissaLimit = Wide::from(kMantissaLimit);
const Wide kWideTen28 = Wide::from(pow10(28));

// A Wide holds at most 116 decimal digits; dropping more leaves zero.
constexpr int kWideDigits = 116;

enum class Rounding { HalfEven, HalfUp, Down };

// `mag` with its last `drop` digits removed, rounded by `mode` on the magnitude.
// `sticky` says the true value lies above `mag` (nonzero digits were already cut off).
Wide drop_digits(Wide mag, int drop, bool sticky, Rounding mode) {
  if (drop <= 0) return mag;
  if (drop > kWideDigits) return Wide{};
  for (int rest = drop - 1; rest > 0;) {
    int n = std::min(rest, 28);
    sticky = (mag.divmod(pow10(n)) != 0) || sticky;
    rest -= n;
  }
  auto digit = static_cast<int>(mag.divmod(10));
  bool up = false;
  switch (mode) {
    case Rounding::HalfEven: up = digit > 5 || (digit == 5 && (sticky || mag.is_odd())); break;
    case Rounding::HalfUp: up = digit >= 5; break;
    case Rounding::Down: break;
  }
  if (up) mag.add(Wide::from(1));
  return mag;
}

// The decimal nearest to ±mag / 10^scale whose scale is at most 28 and whose mantissa
// stays below `limit`, dropping as few fraction digits as needed; nullopt when even the
// integer part does not fit.
std::optional<Decimal> fit(bool negative, const Wide& mag, int scale, bool sticky, const Wide& limit,
                           Rounding mode) {
  for (int drop = std::max(0, scale - Decimal::kMaxScale); drop <= scale; ++drop) {
    Wide m = drop_digits(mag, drop, sticky, mode);
    if (m < limit) {
      auto v = static_cast<__int128>(m.low());
      return Decimal::from_parts(negative ? -v : v, scale - drop);
    }
  }
  return std::nullopt;
}

Wide scaled_magnitude(const Decimal& d, int scale) {
  Wide w = Wide::from(magnitude(d.mantissa()));
  w.mul_pow10(scale - d.scale());
  return w;
}

Decimal reduce_scale(const Decimal& d, int dp, Rounding mode) {
  dp = std::max(dp, 0);
  if (dp >= d.scale()) return d;
  Wide m = drop_digits(Wide::from(magnitude(d.mantissa())), d.scale() - dp, false, mode);
  auto v = static_cast<__int128>(m.low());
  return Decimal::from_parts(d.is_negative() ? -v : v, dp);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void parse_fault(const std::string& what) { throw DecimalParseError("Invalid decimal: " + what); }

std::string unexpected_character(char c, std::size_t index) {
  std::string what;
  if (c >= 0x20 && c < 0x7f) {
    what.append("unexpected character '").push_back(c);
    what.push_back('\'');
  } else {
    static constexpr char kHex[] = "0123456789abcdef";
    auto b = static_cast<unsigned char>(c);
    what.append("unexpected byte 0x").push_back(kHex[b >> 4]);
    what.push_back(kHex[b & 15]);
  }
  return what.append(" at position ").append(std::to_string(index + 1));
}

// Wire notation, split up: the digits as written (underscores and point removed) and the
// number of them that stand after the point.
struct WireDigits {
  bool negative = false;
  std::string digits;
  std::int64_t fraction_digits = 0;
};

// Plain notation: an optional sign, digits with at most one point (which may stand first
// or last), underscores only between two digits.
std::optional<WireDigits> read_plain(std::string_view s) {
  WireDigits w;
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    w.negative = s[0] == '-';
    i = 1;
  }
  bool point = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
    } else if (c == '_') {
      if (i == 0 || !is_digit(s[i - 1]) || i + 1 == s.size() || !is_digit(s[i + 1])) return std::nullopt;
    } else if (is_digit(c)) {
      w.digits.push_back(c);
      if (point) ++w.fraction_digits;
    } else {
      return std::nullopt;
    }
  }
  if (w.digits.empty()) return std::nullopt;
  return w;
}

// An optional sign and digits, the magnitude capped at `cap`. The digits of a text can shift
// the point back by at most the text's length, so an exponent beyond that length plus the
// widest window a value fits in (29 integer and 28 fraction places) leaves it out of range in
// the same direction as the cap does: overflowing, or deeper than 28 places (zero when
// rounded). A cap any smaller would let long digits make up for it and read another number.
std::optional<std::int64_t> read_exponent(std::string_view s, std::int64_t cap) {
  std::size_t i = 0;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < s.size(); ++i) {
    if (!is_digit(s[i])) return std::nullopt;
    value = std::min<std::int64_t>(value * 10 + (s[i] - '0'), cap);
  }
  return negative ? -value : value;
}

// ±digits / 10^scale; nullopt when the integer part does not fit. Fraction digits beyond what
// fits are cut off with the last kept digit rounded half up, or, when exact, make it nullopt
// unless they are zeros.
std::optional<Decimal> from_wire_digits(bool negative, std::string_view digits, std::int64_t scale, bool exact) {
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.empty()) {
    return Decimal::from_parts(0, static_cast<int>(std::clamp<std::int64_t>(scale, 0, Decimal::kMaxScale)));
  }
  auto n = static_cast<std::int64_t>(digits.size());
  std::int64_t integer_digits = n - scale;
  if (integer_digits > 29) return std::nullopt;  // at least 10^29 > 2^96
  // Keep digits down to the 29th place after the point: one past the last place that can
  // be kept, which decides the rounding.
  std::int64_t keep = std::min(n, integer_digits + Decimal::kMaxScale + 1);
  if (keep <= 0) return exact ? std::nullopt : std::optional(Decimal::from_parts(0, Decimal::kMaxScale));
  Wide mag;
  for (std::int64_t i = 0; i < keep; ++i) {
    mag.mul_small(10);
    mag.add(Wide::from(static_cast<unsigned>(digits[i] - '0')));
  }
  bool sticky = digits.find_first_not_of('0', keep) != std::string_view::npos;
  if (exact && sticky) return std::nullopt;
  std::int64_t kept_scale = scale - (n - keep);
  if (kept_scale < 0) {  // an exponent that adds zeros to the integer
    mag.mul_pow10(static_cast<int>(-kept_scale));
    kept_scale = 0;
  }
  const int at = static_cast<int>(kept_scale);
  auto value = fit(negative, mag, at, sticky, kWideMantissaLimit, exact ? Rounding::Down : Rounding::HalfUp);
  // Exact when only zeros were dropped to make it fit.
  if (exact && value && scaled_magnitude(*value, at) != mag) return std::nullopt;
  return value;
}

std::optional<Decimal> parse_wire_text(std::string_view text, bool exact) noexcept {
  try {
    std::int64_t exponent = 0;
    if (auto e = text.find_first_of("eE"); e != std::string_view::npos) {
      const auto cap = static_cast<std::int64_t>(text.size()) + 29 + Decimal::kMaxScale;
      auto x = read_exponent(text.substr(e + 1), cap);
      if (!x) return std::nullopt;
      exponent = *x;
      text = text.substr(0, e);
    }
    auto w = read_plain(text);
    if (!w) return std::nullopt;
    return from_wire_digits(w->negative, w->digits, w->fraction_digits - exponent, exact);
  } catch (const std::exception&) {  // only an allocation failure can get here
    return std::nullopt;
  }
}

}  // namespace

Decimal Decimal::from_parts(__int128 mantissa, int scale) {
  if (magnitude(mantissa) >= kMantissaLimit || scale < 0 || scale > kMaxScale) {
    throw DecimalOverflow("decimal out of range");
  }
  Decimal d;
  d.mantissa_ = mantissa;
  d.scale_ = scale;
  return d;
}

Decimal Decimal::parse(std::string_view text) {
  if (text.empty()) parse_fault("empty");
  std::size_t i = text[0] == '-' ? 1 : 0;
  u128 mag = 0;
  int integer_digits = 0;
  int fraction_digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && !point) {
      if (integer_digits == 0) parse_fault("no digits before the point");
      point = true;
      continue;
    }
    if (!is_digit(c)) parse_fault(unexpected_character(c, i));
    if (point && ++fraction_digits > kMaxScale) parse_fault("more than 28 digits after the point");
    if (!point) ++integer_digits;
    mag = mag * 10 + static_cast<unsigned>(c - '0');
    if (mag >= kMantissaLimit) parse_fault("too many digits");
  }
  if (integer_digits == 0) parse_fault("no digits");
  if (point && fraction_digits == 0) parse_fault("no digits after the point");
  auto v = static_cast<__int128>(mag);
  return from_parts(text[0] == '-' ? -v : v, fraction_digits);
}

std::optional<Decimal> Decimal::try_parse(std::string_view text) noexcept {
  try {
    return parse(text);
  } catch (const DecimalParseError&) {
    return std::nullopt;
  }
}

std::optional<Decimal> Decimal::parse_wire(std::string_view text) noexcept { return parse_wire_text(text, true); }

std::optional<Decimal> Decimal::parse_wire_rounded(std::string_view text) noexcept {
  return parse_wire_text(text, false);
}

std::string Decimal::to_string() const {
  // 29 digits hold any mantissa; the point, the leading zeros of a fraction and the sign fit beside.
  std::array<char, 64> buf;
  char* const end = buf.data() + buf.size();
  char* p = end;
  const auto put_digits = [&](auto m) {
    do {
      *--p = static_cast<char>('0' + static_cast<int>(m % 10));
      m /= 10;
    } while (m != 0);
  };
  // 64-bit division is many times cheaper than 128-bit, and almost every amount fits.
  const u128 m = magnitude(mantissa_);
  if (m <= UINT64_MAX) {
    put_digits(static_cast<std::uint64_t>(m));
  } else {
    put_digits(m);
  }
  if (scale_ > 0) {
    while (end - p <= scale_) *--p = '0';
    char* const point = end - scale_;
    std::copy(p, point, p - 1);
    --p;
    point[-1] = '.';
  }
  if (mantissa_ < 0) *--p = '-';
  return std::string(p, end);
}

Decimal Decimal::operator-() const { return from_parts(-mantissa_, scale_); }

Decimal Decimal::abs() const { return from_parts(static_cast<__int128>(magnitude(mantissa_)), scale_); }

std::optional<Decimal> Decimal::checked_add(const Decimal& a, const Decimal& b) noexcept {
  int scale = std::max(a.scale_, b.scale_);
  Wide x = scaled_magnitude(a, scale);
  Wide y = scaled_magnitude(b, scale);
  bool negative = a.is_negative();
  if (a.is_negative() == b.is_negative()) {
    x.add(y);
  } else if (x < y) {
    y.sub(x);
    x = y;
    negative = b.is_negative();
  } else {
    x.sub(y);
  }
  return fit(negative, x, scale, false, kWideMantissaLimit, Rounding::HalfEven);
}

std::optional<Decimal> Decimal::checked_mul(const Decimal& a, const Decimal& b) noexcept {
  Wide p = Wide::product(magnitude(a.mantissa_), magnitude(b.mantissa_));
  return fit(a.is_negative() != b.is_negative(), p, a.scale_ + b.scale_, false, kWideMantissaLimit,
             Rounding::HalfEven);
}

Decimal operator+(const Decimal& a, const Decimal& b) {
  if (auto r = Decimal::checked_add(a, b)) return *r;
  throw DecimalOverflow("decimal overflow in addition");
}

Decimal operator-(const Decimal& a, const Decimal& b) {
  if (auto r = Decimal::checked_add(a, -b)) return *r;
  throw DecimalOverflow("decimal overflow in subtraction");
}

Decimal operator*(const Decimal& a, const Decimal& b) {
  if (auto r = Decimal::checked_mul(a, b)) return *r;
  throw DecimalOverflow("decimal overflow in multiplication");
}

Decimal operator/(const Decimal& a, const Decimal& b) {
  if (b.is_zero()) throw DivisionByZero("decimal division by zero");
  // The quotient at scale 29, one digit more than can be kept, so the final rounding
  // sees its rounding digit; the remainder tells whether anything lies beyond.
  constexpr int kWorkScale = Decimal::kMaxScale + 1;
  Wide q = Wide::from(magnitude(a.mantissa_));
  q.mul_pow10(kWorkScale + b.scale_ - a.scale_);
  bool sticky = q.divmod(magnitude(b.mantissa_)) != 0;
  bool negative = a.is_negative() != b.is_negative();
  // 28 significant digits; only an integer part longer than that may use the full range.
  auto r = fit(negative, q, kWorkScale, sticky, kWideTen28, Rounding::HalfEven);
  if (!r) r = fit(negative, q, kWorkScale, sticky, kWideMantissaLimit, Rounding::HalfEven);
  if (!r) throw DecimalOverflow("decimal overflow in division");
  __int128 m = r->mantissa_;
  int scale = r->scale_;
  for (int keep = std::max(a.scale_, b.scale_); scale > keep && m % 10 == 0; --scale) m /= 10;
  return Decimal::from_parts(m, scale);
}

bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  auto sign = [](const Decimal& d) { return d.is_positive() - d.is_negative(); };
  if (auto c = sign(a) <=> sign(b); c != 0) return c;
  int scale = std::max(a.scale_, b.scale_);
  auto c = scaled_magnitude(a, scale) <=> scaled_magnitude(b, scale);
  return a.is_negative() ? 0 <=> c : c;
}

Decimal Decimal::round_dp(int dp) const { return reduce_scale(*this, dp, Rounding::HalfEven); }

Decimal Decimal::round_dp_half_up(int dp) const { return reduce_scale(*this, dp, Rounding::HalfUp); }

Decimal Decimal::trunc_dp(int dp) const { return reduce_scale(*this, dp, Rounding::Down); }

Decimal Decimal::with_scale(int dp) const {
  dp = std::max(dp, 0);
  if (dp <= scale_) return round_dp(dp);
  if (dp > kMaxScale) throw DecimalOverflow("decimal scale above 28");
  u128 factor = pow10(dp - scale_);
  if (magnitude(mantissa_) > (kMantissaLimit - 1) / factor) throw DecimalOverflow("decimal overflow in rescaling");
  return from_parts(mantissa_ * static_cast<__int128>(factor), dp);
}

Decimal Decimal::normalized() const {
  __int128 m = mantissa_;
  int scale = scale_;
  for (; scale > 0 && m % 10 == 0; --scale) m /= 10;
  return from_parts(m, scale);
}

double Decimal::to_double() const {
  // Through the text: from_chars rounds correctly to the nearest double.
  std::string text = to_string();
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::optional<std::int64_t> Decimal::to_int64() const {
  __int128 whole = mantissa_ / static_cast<__int128>(pow10(scale_));
  if (whole < INT64_MIN || whole > INT64_MAX) return std::nullopt;
  return static_cast<std::int64_t>(whole);
}

std::ostream& operator<<(std::ostream& os, const Decimal& d) { return os << d.to_string(); }

}  // namespace brevanto::core
