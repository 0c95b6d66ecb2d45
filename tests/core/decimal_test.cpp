/*
 * Pins down a decimal number type kept as an integer mantissa below 2^96 in magnitude plus a scale
 * of 0 to 28 places. Most cases go from text through an operation and back to text, because
 * comparing values ignores the scale while the text shows it. Strict parsing, exact wire parsing
 * and rounding wire parsing are told apart, as are operations that give up fraction digits to fit
 * and those that throw. A last test checks that the operations agree with one another on random
 * amounts.
 */
#include "core/decimal.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace brevanto::core {
namespace {

// Uses the strict parser, which throws on malformed text, so a mistyped literal in a table fails
// the test instead of becoming some other value.
Decimal D(std::string_view text) { return Decimal::parse(text); }

// Kept as a string, not a number, so that tables can prefix a minus sign and compare it with
// to_string.
const std::string kMax = "79228162514264337593543950335";  // 2^96 - 1
// What is left when a value too small for the 28th place rounds away: zero, but still with all 28
// places.
const std::string kZero28 = "0.0000000000000000000000000000";

TEST(DecimalParse, RoundTripKeepsScale) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"0", 0},
      {"0.00", 2},
      {"12.50", 2},
      {"-3", 0},
      {"-0.5", 1},
      {"1234567890.1234567890", 10},
      {"0.0000000000000000000000000001", 28},
      {kMax, 0},
      {"-" + kMax, 0},
      {"7.9228162514264337593543950335", 28},
  };
  for (const auto& [text, scale] : cases) {
    SCOPED_TRACE(text);
    Decimal d = D(text);
    EXPECT_EQ(d.to_string(), text);
    EXPECT_EQ(d.scale(), scale);
    // This compares by value only; the scale is covered by the text and scale checks above.
    EXPECT_EQ(Decimal::try_parse(text), d);
  }
}

TEST(DecimalParse, NonCanonicalButExactFormsRead) {
  // Leading zeros and a negative zero do not change the value, so stored texts with them read.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"007", "7"}, {"-0", "0"}, {"-0.00", "0.00"}, {"000.10", "0.10"}};
  // The sign of a zero and leading zeros are dropped, but the places after the point stay: "-0.00"
  // becomes "0.00", not "0".
  for (const auto& [text, canonical] : cases) EXPECT_EQ(D(text).to_string(), canonical) << text;
}

TEST(DecimalParse, RefusesWithDescription) {
  // Positions count bytes from 1, so the 'e' of "1e3" is at position 2. Printable characters are
  // quoted, while a line feed or the first byte of a multi-byte character is shown in hex. The
  // digit limit concerns the whole mantissa, not just the integer part:
  // "7922816251426433759354395033.6" makes 2^96 once the point is removed, and strict parsing
  // refuses it instead of rounding.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Invalid decimal: empty"},
      {"-", "Invalid decimal: no digits"},
      {".", "Invalid decimal: no digits before the point"},
      {".5", "Invalid decimal: no digits before the point"},
      {"-.5", "Invalid decimal: no digits before the point"},
      {"1.", "Invalid decimal: no digits after the point"},
      {"1e3", "Invalid decimal: unexpected character 'e' at position 2"},
      {" 1", "Invalid decimal: unexpected character ' ' at position 1"},
      {"1 ", "Invalid decimal: unexpected character ' ' at position 2"},
      {"1,5", "Invalid decimal: unexpected character ',' at position 2"},
      {"+1", "Invalid decimal: unexpected character '+' at position 1"},
      {"--1", "Invalid decimal: unexpected character '-' at position 2"},
      {"1.2.3", "Invalid decimal: unexpected character '.' at position 4"},
      {"1_000", "Invalid decimal: unexpected character '_' at position 2"},
      {"12\n", "Invalid decimal: unexpected byte 0x0a at position 3"},
      {"\xe2\x82\xac" "5", "Invalid decimal: unexpected byte 0xe2 at position 1"},
      {"0.12345678901234567890123456789", "Invalid decimal: more than 28 digits after the point"},
      {"79228162514264337593543950336", "Invalid decimal: too many digits"},
      {"-79228162514264337593543950336", "Invalid decimal: too many digits"},
      {"7922816251426433759354395033.6", "Invalid decimal: too many digits"},
      {"123456789012345678901234567890", "Invalid decimal: too many digits"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    try {
      D(text);
      // Reached only if parsing returned. An exception of another type is not caught here and
      // fails the test by itself.
      ADD_FAILURE() << "accepted";
    } catch (const DecimalParseError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_EQ(Decimal::try_parse(text), std::nullopt);
  }
}

TEST(DecimalFormat, NeverNegativeZeroAndZeroBeforeThePoint) {
  EXPECT_EQ(Decimal::from_parts(0, 2).to_string(), "0.00");
  EXPECT_EQ((-D("0.00")).to_string(), "0.00");
  // The product takes scale 1 + 0, and its zero carries no sign although one factor is negative.
  EXPECT_EQ((D("-0.5") * D("0")).to_string(), "0.0");
  EXPECT_EQ((D("-1.00") + D("1")).to_string(), "0.00");
  // The sign must be dropped after rounding, since only then does the value become zero.
  EXPECT_EQ(D("-0.004").round_dp(2).to_string(), "0.00");
  EXPECT_EQ(Decimal::from_parts(-5, 3).to_string(), "-0.005");
  EXPECT_EQ(Decimal::from_parts(123, 0).to_string(), "123");
  // The magnitude 2^63 does not fit a signed 64-bit integer, so the constructor must not negate
  // within that type.
  EXPECT_EQ(Decimal(INT64_MIN).to_string(), "-9223372036854775808");
  std::ostringstream os;
  os << D("-1.50");
  EXPECT_EQ(os.str(), "-1.50");
}

TEST(DecimalParts, FromPartsRefusesWhatDoesNotFit) {
  // 2^96 is the first magnitude that no longer fits, tried with both signs; a scale outside 0 to
  // 28 raises the same exception, even for a mantissa of 1.
  const __int128 limit = __int128{1} << 96;
  EXPECT_EQ(Decimal::from_parts(limit - 1, 0).to_string(), kMax);
  EXPECT_THROW(Decimal::from_parts(limit, 0), DecimalOverflow);
  EXPECT_THROW(Decimal::from_parts(-limit, 0), DecimalOverflow);
  EXPECT_THROW(Decimal::from_parts(1, 29), DecimalOverflow);
  EXPECT_THROW(Decimal::from_parts(1, -1), DecimalOverflow);
}

// Operands and expected result are text, so a row fixes the scale of the result as well as its
// value.
struct BinaryCase {
  std::string a, b, expected;
};

TEST(DecimalArithmetic, SumsTakeTheLargerScale) {
  // Operands are brought to the larger scale before adding, so -5 + 5.00 gives 0.00. In the last
  // rows, 10^21 with eight places would need a mantissa of about 10^29, above 2^96 (about 7.9 *
  // 10^28), so seven places are kept. There 0.00000005 is half a unit and goes to the even 0,
  // while 0.00000015 is 1.5 units and goes to 2.
  const std::vector<BinaryCase> sums = {
      {"1.50", "2", "3.50"},
      {"0.1", "0.25", "0.35"},
      {"-5", "5.00", "0.00"},
      {"10", "-10", "0"},
      {"-1.5", "-2.25", "-3.75"},
      {"0.0000000000000000000000000001", "1", "1.0000000000000000000000000001"},
      {kMax, "-" + kMax, "0"},
      {"39614081257132168796771975167", "39614081257132168796771975168", kMax},
      // The exact sum needs 29 digits after the point of a 22-digit integer: the scale gives way,
      // rounded half to even.
      {"1000000000000000000000", "0.00000001", "1000000000000000000000.0000000"},
      {"1000000000000000000000", "0.00000005", "1000000000000000000000.0000000"},
      {"1000000000000000000000", "0.00000015", "1000000000000000000000.0000002"},
  };
  for (const auto& c : sums) {
    SCOPED_TRACE(c.a + " + " + c.b);
    EXPECT_EQ((D(c.a) + D(c.b)).to_string(), c.expected);
    // Swapping the operands must give the same text, so the scale cannot depend on which side has
    // more places.
    EXPECT_EQ((D(c.b) + D(c.a)).to_string(), c.expected);
    EXPECT_EQ(Decimal::checked_add(D(c.a), D(c.b)), D(c.expected));
  }
  // A difference of zero keeps the larger scale too: 3 - 3.000 is written 0.000.
  const std::vector<BinaryCase> differences = {
      {"1.50", "2", "-0.50"}, {"0.1", "0.25", "-0.15"}, {"-5", "5.00", "-10.00"}, {"3", "3.000", "0.000"}};
  for (const auto& c : differences) EXPECT_EQ((D(c.a) - D(c.b)).to_string(), c.expected) << c.a << " - " << c.b;

  Decimal total = D("0.10");
  total += D("0.05");
  total -= D("1");
  EXPECT_EQ(total.to_string(), "-0.85");
}

TEST(DecimalArithmetic, OverflowIsRefusedNeverWrapped) {
  // kMax is odd, so kMax + 0.5 is a tie that rounds to the even neighbour 2^96, one past the
  // limit. The last pair is 2^95 twice, which reaches 2^96 exactly.
  const std::vector<std::pair<std::string, std::string>> sums = {
      {kMax, "1"}, {"-" + kMax, "-1"}, {kMax, "0.5"}, {"39614081257132168796771975168", "39614081257132168796771975168"}};
  for (const auto& [a, b] : sums) {
    SCOPED_TRACE(a + " + " + b);
    EXPECT_THROW(D(a) + D(b), DecimalOverflow);
    // The checked form reports the same overflow as an empty optional instead of an exception.
    EXPECT_EQ(Decimal::checked_add(D(a), D(b)), std::nullopt);
  }
  EXPECT_THROW(D("-" + kMax) - D("1"), DecimalOverflow);
  EXPECT_THROW(D(kMax) - D("-0.5"), DecimalOverflow);
  // Below half a unit the sum rounds back into range.
  EXPECT_EQ((D(kMax) + D("0.4")).to_string(), kMax);

  // 10^14 * 10^15 is 10^29, just above the limit. kMax squared is close to 2^192, more than 128
  // bits hold, so the range must be judged on the full product and not on a wrapped one.
  const std::vector<std::pair<std::string, std::string>> products = {
      {"39614081257132168796771975168", "2"},  // 2^96
      {"100000000000000", "1000000000000000"},
      {kMax, kMax},
      {"-" + kMax, "1.5"},
  };
  for (const auto& [a, b] : products) {
    SCOPED_TRACE(a + " * " + b);
    EXPECT_THROW(D(a) * D(b), DecimalOverflow);
    EXPECT_EQ(Decimal::checked_mul(D(a), D(b)), std::nullopt);
  }
}

TEST(DecimalArithmetic, ProductsTakeTheSumOfScalesRoundingHalfEvenWhenTooLong) {
  // Scales add up, so -1.25 * -0.2 keeps three places as 0.250. Past 28 places the product is
  // rounded: 10^-14 times 1.5 * 10^-14 is 1.5 units of the last place and becomes 2, 2.5 units
  // also become 2, and 2.51 become 3. When the mantissa is full, trailing places go:
  // 7922816251426433759354395033.5 * 10 would end in ".0" but comes out as the plain integer kMax.
  const std::vector<BinaryCase> cases = {
      {"1.5", "2", "3.0"},
      {"0.1", "0.1", "0.01"},
      {"-1.25", "4", "-5.00"},
      {"-1.25", "-0.2", "0.250"},
      {"1210.50", "0.21", "254.2050"},
      {kMax, "1", kMax},
      // 1.5 and 2.5 units of the 28th place are ties: to the even digit.
      {"0.00000000000001", "0.000000000000015", "0.0000000000000000000000000002"},
      {"0.00000000000001", "0.000000000000025", "0.0000000000000000000000000002"},
      {"0.00000000000001", "0.0000000000000251", "0.0000000000000000000000000003"},
      {"0.00000000000001", "0.000000000000004", kZero28},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001", kZero28},
      // The integer part fits, the fraction gives way.
      {"7922816251426433759354395033.5", "10", kMax},
      {"1.0000000000000000000000000001", "1.0000000000000000000000000001", "1.0000000000000000000000000002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " * " + c.b);
    EXPECT_EQ((D(c.a) * D(c.b)).to_string(), c.expected);
    EXPECT_EQ((D(c.b) * D(c.a)).to_string(), c.expected);
  }
}

TEST(DecimalArithmetic, DivisionToTwentyEightDigitsHalfEven) {
  // An exact quotient is written with at least the larger scale of its operands where that fits,
  // so 121.00 / 1.21 is 100.00, and with more places when it needs them, as in 1 / 8. Integer
  // digits use up precision: 1 / 3 fills all 28 places, 1000 / 3 fewer. The remainder has to count
  // in a tie: 2.5 / 10^28 goes to the even 2 units, but 2.50000001 / 10^28 lies above the tie and
  // goes to 3.
  const std::vector<BinaryCase> cases = {
      {"10.00", "4", "2.50"},
      {"1", "3", "0.3333333333333333333333333333"},
      {"2", "3", "0.6666666666666666666666666667"},
      {"10", "3", "3.333333333333333333333333333"},
      {"1000", "3", "333.3333333333333333333333333"},
      {"1", "3000", "0.0003333333333333333333333333"},
      {"-1", "3", "-0.3333333333333333333333333333"},
      {"6", "2", "3"},
      {"1", "4", "0.25"},
      {"1", "8", "0.125"},
      {"-7", "2", "-3.5"},
      {"7", "-0.5", "-14.0"},
      {"-7", "-0.5", "14.0"},
      {"0", "5", "0"},
      {"0.00", "5", "0.00"},
      {"121.00", "1.21", "100.00"},
      {"100", "0.001", "100000.000"},
      {kMax, "1", kMax},
      {kMax, "-" + kMax, "-1"},
      {"1", "0.0000000000000000000000000001", "10000000000000000000000000000"},
      {"0.0000000000000000000000000001", "3", kZero28},
      // Ties at the last place go to the even digit.
      {"0.0000000000000000000000000001", "2", kZero28},
      {"0.0000000000000000000000000003", "2", "0.0000000000000000000000000002"},
      {"2.5", "10000000000000000000000000000", "0.0000000000000000000000000002"},
      {"3.5", "10000000000000000000000000000", "0.0000000000000000000000000004"},
      {"2.50000001", "10000000000000000000000000000", "0.0000000000000000000000000003"},  // above the tie
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ((D(c.a) / D(c.b)).to_string(), c.expected);
  }
  // A zero divisor has its own exception, apart from overflow, whatever its scale and even when
  // the dividend is zero.
  EXPECT_THROW(D("1") / D("0"), DivisionByZero);
  EXPECT_THROW(D("0") / D("0.00"), DivisionByZero);
  EXPECT_THROW(D(kMax) / D("0.1"), DecimalOverflow);
  // Division groups from the left: the first quotient is 10^28 and still fits, the second would be
  // 10^56, so it is the second division that throws.
  EXPECT_THROW(D("1") / D("0.0000000000000000000000000001") / D("0.0000000000000000000000000001"),
               DecimalOverflow);
  Decimal q = D("9");
  q /= D("4");
  EXPECT_EQ(q.to_string(), "2.25");
}

TEST(DecimalCompare, NumericAcrossScales) {
  struct Case {
    std::string a, b;
    std::strong_ordering expected;
  };
  // Values with different scales must be compared as if aligned. Bringing kMax to 28 places
  // multiplies its mantissa by 10^28, far beyond 128 bits, so the rows with kMax catch an
  // alignment that overflows and turns the order around.
  const std::vector<Case> cases = {
      {"10.0", "10.00", std::strong_ordering::equal},
      {"-0.00", "0", std::strong_ordering::equal},
      {"1.5", "1.50001", std::strong_ordering::less},
      {"-1.5", "-1.4", std::strong_ordering::less},
      {"-1", "0.0000000000000000000000000001", std::strong_ordering::less},
      {"0.0000000000000000000000000001", "0", std::strong_ordering::greater},
      {kMax, "7.9228162514264337593543950335", std::strong_ordering::greater},
      {kMax, "0.0000000000000000000000000001", std::strong_ordering::greater},
      {"-" + kMax, "-0.0000000000000000000000000001", std::strong_ordering::less},
      {"-" + kMax, "-7922816251426433759354395033.5", std::strong_ordering::less},
      {"1.50", "1.5000000000000000000000000000", std::strong_ordering::equal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " <=> " + c.b);
    Decimal a = D(c.a), b = D(c.b);
    EXPECT_EQ(a <=> b, c.expected);
    // Comparing 0 with an ordering reverses it, less becoming greater, so this expects the
    // mirrored result for swapped operands.
    EXPECT_EQ(b <=> a, 0 <=> c.expected);
    // Equality has to agree with the ordering, so 1.50 and 1.5000000000000000000000000000 are
    // equal despite their different scales.
    EXPECT_EQ(a == b, c.expected == 0);
    EXPECT_EQ(a < b, c.expected < 0);
  }
  EXPECT_TRUE(D("2") == 2);
  EXPECT_TRUE(D("-0.5") < 0);
}

TEST(DecimalRounding, HalfEvenHalfUpAndTruncate) {
  struct Case {
    std::string value;
    int dp;
    std::string half_even, half_up, truncated;
  };
  // At a tie, half even looks at the kept digit: 2.345 stays 2.34 while 2.355 becomes 2.36. Half
  // up moves away from zero, so -2.345 gives -2.35. Anything past the tie goes up in both, as
  // 2.3451 shows. A carry may add an integer digit (9.995 to 10.00), and asking for more places
  // than the value has changes nothing: 1.5 to 3 places stays 1.5.
  const std::vector<Case> cases = {
      {"2.345", 2, "2.34", "2.35", "2.34"},
      {"2.355", 2, "2.36", "2.36", "2.35"},
      {"-2.345", 2, "-2.34", "-2.35", "-2.34"},
      {"-2.355", 2, "-2.36", "-2.36", "-2.35"},
      {"2.3451", 2, "2.35", "2.35", "2.34"},
      {"2.5", 0, "2", "3", "2"},
      {"3.5", 0, "4", "4", "3"},
      {"9.995", 2, "10.00", "10.00", "9.99"},
      {"-0.005", 2, "0.00", "-0.01", "0.00"},
      {"1.5", 3, "1.5", "1.5", "1.5"},
      {"1.5", 1, "1.5", "1.5", "1.5"},
      {"0.0000000000000000000000000005", 27, "0.000000000000000000000000000", "0.000000000000000000000000001",
       "0.000000000000000000000000000"},
      {"7922816251426433759354395033.5", 0, "7922816251426433759354395034", "7922816251426433759354395034",
       "7922816251426433759354395033"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value + " to " + std::to_string(c.dp));
    Decimal d = D(c.value);
    EXPECT_EQ(d.round_dp(c.dp).to_string(), c.half_even);
    EXPECT_EQ(d.round_dp_half_up(c.dp).to_string(), c.half_up);
    EXPECT_EQ(d.trunc_dp(c.dp).to_string(), c.truncated);
  }
}

TEST(DecimalRounding, WithScaleAndNormalized) {
  // Unlike round_dp, this also pads with zeros, so the result has exactly the scale asked for: 1.5
  // at 3 is 1.500. Cutting places rounds half to even in a single step: 0.25 gives 0.2 and 0.35
  // gives 0.4, but 0.2500001 is above the tie and gives 0.3.
  const std::vector<std::tuple<std::string, int, std::string>> rescaled = {
      {"1.5", 3, "1.500"},   {"2.345", 2, "2.34"},    {"2.355", 2, "2.36"}, {"7", 0, "7"},
      {"-0.5", 0, "0"},      {"-1.5", 0, "-2"},       {"1", 28, "1.0000000000000000000000000000"},
      {"0.00", 28, kZero28}, {kMax, 0, kMax},
      // To one decimal, as the small-business scheme writes its percentage.
      {"49.99995", 1, "50.0"}, {"75", 1, "75.0"},    {"75.00", 1, "75.0"}, {"0.25", 1, "0.2"},
      {"0.35", 1, "0.4"},      {"0.2500001", 1, "0.3"}, {"-0.25", 1, "-0.2"}, {"-0.04", 1, "0.0"},
      {"0", 1, "0.0"},         {"100.04999", 1, "100.0"},
  };
  for (const auto& [value, dp, expected] : rescaled) {
    EXPECT_EQ(D(value).with_scale(dp).to_string(), expected) << value << " to " << dp;
  }
  EXPECT_THROW(D(kMax).with_scale(1), DecimalOverflow);
  // The scale asked for is binding, so it does not give way as it does in a sum. 1 at 28 places
  // needs a mantissa of 10^28 and fits; 10 needs 10^29 and throws.
  EXPECT_THROW(D("10").with_scale(28), DecimalOverflow);
  EXPECT_THROW(D("1").with_scale(29), DecimalOverflow);

  // Only zeros after the point are removed; those of the integer 100 are part of its value.
  const std::vector<std::pair<std::string, std::string>> normal = {
      {"12.500", "12.5"}, {"10.00", "10"}, {"0.000", "0"}, {"-1.10", "-1.1"}, {"100", "100"}, {"0.01", "0.01"}};
  for (const auto& [value, expected] : normal) EXPECT_EQ(D(value).normalized().to_string(), expected) << value;
}

TEST(DecimalConvert, ToDoubleAndToInt64) {
  // These are exact comparisons, so the conversion must land on the very double the compiler picks
  // for the same literal; an error in the last bit would fail.
  EXPECT_EQ(D("12.50").to_double(), 12.5);
  EXPECT_EQ(D("-0.1").to_double(), -0.1);
  EXPECT_EQ(D(kMax).to_double(), 79228162514264337593543950335.0);
  EXPECT_EQ(D("0.0000000000000000000000000001").to_double(), 1e-28);

  // The fraction is cut toward zero before the range is checked, so -9223372036854775808.9 still
  // fits as INT64_MIN, while 2^63 gives an empty optional.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"12.99", 12},
      {"-12.99", -12},
      {"0.5", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808.9", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {kMax, std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(D(text).to_int64(), expected) << text;
}

TEST(DecimalWire, PlainAndScientificNotation) {
  // The wire form is looser than strict parsing: a plus sign, a missing digit group on one side of
  // the point, underscores between digits and an exponent are all read. The exponent moves the
  // point, so 1.25e1 has one place left and 1.5e3 has none. Zero takes any exponent, with its
  // scale held to 28: "0e-40" becomes 28 zero places.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"12.5", "12.5"},
      {".5", "0.5"},
      {"-.5", "-0.5"},
      {"+12.50", "12.50"},
      {"-12.50", "-12.50"},
      {"5.", "5"},
      {"-0", "0"},
      {"0.000", "0.000"},
      {"007.10", "7.10"},
      {"1_000", "1000"},
      {"1_000.000_1", "1000.0001"},
      {"1.25e1", "12.5"},
      {"1.5e3", "1500"},
      {"1.5E+3", "1500"},
      {"1e-2", "0.01"},
      {"-1.25e-1", "-0.125"},
      {".5e1", "5"},
      {"12.50e0", "12.50"},
      {"0e1000", "0"},
      {"7.9e28", "79000000000000000000000000000"},
      {"0e-40", kZero28},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
      // Zeros beyond 28 places, or beyond what the mantissa holds, lose nothing: dropped.
      {"0.10000000000000000000000000000000", "0.1000000000000000000000000000"},
      {"1e-28", "0.0000000000000000000000000001"},
      {kMax, kMax},
      {"7922816251426433759354395033.50", "7922816251426433759354395033.5"},
      {"7.9228162514264337593543950335e28", kMax},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto d = Decimal::parse_wire(text);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->to_string(), expected);
    // Where nothing has to be cut, the rounded form must give the same value as the exact one.
    EXPECT_EQ(Decimal::parse_wire_rounded(text), d);
  }
}

// What cannot be held exactly is refused by the wire form, and rounded by the rounded form.
TEST(DecimalWire, RoundedFormCutsWhatDoesNotFit) {
  // Ties go up here, not to the even digit as in arithmetic: 5e-29 becomes 10^-28. Only the first
  // dropped digit decides, so a tail of 4999 is cut and must not be carried up digit by digit. In
  // the last row one decimal place would round to .6 and a mantissa of 2^96, so the value is
  // rounded to an integer instead: 33.59 at the end becomes 34.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // Beyond 28 places: cut off, the last kept digit rounded up from a 5 on.
      {"0.12345678901234567890123456789", "0.1234567890123456789012345679"},
      {"0.12345678901234567890123456784999", "0.1234567890123456789012345678"},
      {"0.00000000000000000000000000005", "0.0000000000000000000000000001"},
      {"-0.00000000000000000000000000005", "-0.0000000000000000000000000001"},
      {"0.00000000000000000000000000004999", kZero28},
      {"0." + std::string(39, '0') + "1", kZero28},
      {"0." + std::string(1000, '0') + "1", kZero28},
      {"5e-29", "0.0000000000000000000000000001"},
      {"5e-30", kZero28},
      {"1e-40", kZero28},
      {"1e-1000000000000", kZero28},
      {"0.123456789012345678901234567895e1", "1.2345678901234567890123456790"},
      // The mantissa must stay below 2^96: fraction digits give way first.
      {"7922816251426433759354395033.54", "7922816251426433759354395033.5"},
      {"7922816251426433759354395033.59", "7922816251426433759354395034"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    // The exact form must give nothing for these texts, so a caller can tell a rounded value from
    // an exact one.
    EXPECT_EQ(Decimal::parse_wire(text), std::nullopt);
    auto d = Decimal::parse_wire_rounded(text);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->to_string(), expected);
  }
}

TEST(DecimalWire, Refused) {
  // An underscore needs a digit on both sides and is not taken in an exponent, which must be a
  // whole number. Rounding may give up fraction digits but never integer ones, and it must not
  // push the value out of range: kMax with ".5" added would round up to 2^96.
  const std::vector<std::string> cases = {
      "", "+", "-", ".", "+.", "e5", ".e5", "1e", "1e+", "1e-", "12.5.1", "1__0", "_1", "1_", "1_.5", "1._5",
      "+_1", " 1", "1 ", "1,5", "0x10", "1e5.5", "1e_5", "1e5e5", "inf", "NaN", "++1", "+-1", "1.5f",
      // An integer part that does not fit.
      "79228162514264337593543950336", "123456789012345678901234567890", "-123456789012345678901234567890.5",
      "79228162514264337593543950335.5", "1e29", "1e1000000000", "0.1e30",
      "1" + std::string(200, '0'),
  };
  for (const auto& text : cases) {
    EXPECT_EQ(Decimal::parse_wire(text), std::nullopt) << text;
    EXPECT_EQ(Decimal::parse_wire_rounded(text), std::nullopt) << text;
  }
}

// The exponent and the digits are read together: a million digits or more shift the point as
// far as an exponent of a million does, and the value is the one written, whatever both make of
// it; an exponent beyond what the digits can make up for is refused (or rounds to zero, for the
// rounded form). Never another number.
TEST(DecimalWire, LongDigitsAndLargeExponentsTogether) {
  // Texts here run to two million characters, so a failure message shows only the first 12 and the
  // last 20 of any text longer than 40.
  const auto shown = [](const std::string& text) {
    return text.size() > 40 ? text.substr(0, 12) + "..." + text.substr(text.size() - 20) : text;
  };
  const std::string million_zeros(1'000'000, '0');
  // The point's shift comes from digits and exponent combined, so capping either one alone would
  // give a wrong number. After 999,999 zeros, the digits 25 stand for 25 * 10^-1000001, and the
  // exponent 1000001 brings them back to 25. Leading zeros in an exponent do not count against its
  // size, and a zero value absorbs even an exponent too long for 64 bits.
  const std::vector<std::pair<std::string, std::string>> taken = {
      {"2.5E2", "250"},
      {"25E-1", "2.5"},
      {"2.5e+2", "250"},
      {"25E0000000000000000000000000000001", "250"},
      {"0." + std::string(999'999, '0') + "25E1000001", "25"},
      {"-0." + std::string(999'999, '0') + "25E1000001", "-25"},
      {"25" + million_zeros + "0E-1000001", "25"},
      {"0." + std::string(999'999, '0') + "25E1000000", "2.5"},
      {"1" + million_zeros + "E-1000000", "1"},
      {"0." + std::string(1'999'999, '0') + "1E2000000", "1"},
      {"0" + million_zeros + "E-99999999999999999999", "0"},
  };
  for (const auto& [text, expected] : taken) {
    SCOPED_TRACE(shown(text));
    const std::optional<Decimal> d = Decimal::parse_wire(text);
    ASSERT_TRUE(d.has_value());
    // Compared by value, because the scale left over from the shifting is not what is being
    // checked here.
    EXPECT_EQ(*d, Decimal::parse(expected)) << d->to_string();
    EXPECT_EQ(Decimal::parse_wire_rounded(text), d);
  }
  // Too large whichever way it is read.
  const std::vector<std::string> overflowing = {
      "1E1000001",
      "25E1000001",
      "1E99999999999999999999999999",
      "0." + std::string(999'999, '0') + "25E1000030",
      "25" + million_zeros + "0E-999970",
      "1" + million_zeros + "E1",
  };
  // Long fractions do not rescue these values: 999,999 zeros and 25 with exponent 1000030 make 25
  // * 10^29. Such an integer part cannot be rounded away, so both forms refuse it.
  for (const std::string& text : overflowing) {
    SCOPED_TRACE(shown(text));
    EXPECT_EQ(Decimal::parse_wire(text), std::nullopt);
    EXPECT_EQ(Decimal::parse_wire_rounded(text), std::nullopt);
  }
  // Deeper than 28 places: refused, or zero when rounded.
  const std::vector<std::string> too_deep = {
      "25E-1000001",
      "1E-99999999999999999999999999",
      "0.25E-1000000",
      "25" + million_zeros + "E-1000030",
  };
  // The nearest miss is 25, a million zeros and exponent -1000030, which is 2.5 * 10^-29. That is
  // below half a unit of the 28th place, 5 * 10^-29, so it rounds down to zero.
  for (const std::string& text : too_deep) {
    SCOPED_TRACE(shown(text));
    EXPECT_EQ(Decimal::parse_wire(text), std::nullopt);
    const std::optional<Decimal> rounded = Decimal::parse_wire_rounded(text);
    ASSERT_TRUE(rounded.has_value());
    EXPECT_EQ(rounded->to_string(), kZero28);
  }
}

TEST(DecimalArithmetic, AgreesWithItselfOnRandomAmounts) {
  // The seed is fixed so that a failing pair comes up again in the next run of the same build.
  std::mt19937_64 rng(20240601);
  // The bounds keep every operation below exact: products stay within 10^24 and 20 places, clear
  // of 2^96 and of 28 places. Wider bounds would bring in rounding and break the identities.
  std::uniform_int_distribution<std::int64_t> mantissa(-1'000'000'000'000, 1'000'000'000'000);
  std::uniform_int_distribution<int> scale(0, 10);
  for (int i = 0; i < 2000; ++i) {
    Decimal a = Decimal::from_parts(mantissa(rng), scale(rng));
    Decimal b = Decimal::from_parts(mantissa(rng), scale(rng));
    SCOPED_TRACE(a.to_string() + " and " + b.to_string());
    Decimal sum = a + b;
    ASSERT_EQ(sum.scale(), std::max(a.scale(), b.scale()));
    // The difference carries the scale of the sum, so a is padded to it before the texts are
    // compared: with 1.5 and 0.25, 1.75 - 0.25 is 1.50, not 1.5.
    ASSERT_EQ((sum - b).to_string(), a.with_scale(sum.scale()).to_string());
    ASSERT_EQ(a * b, b * a);
    ASSERT_EQ((a * b).scale(), a.scale() + b.scale());
    // A random mantissa can be zero, and dividing by it would throw.
    if (!b.is_zero()) {
      ASSERT_EQ((a * b) / b, a);
    }
    // Mantissas have at most 13 digits and a double tells apart decimals of 15, so two different
    // amounts cannot collapse into the same double here.
    ASSERT_EQ(a < b, a.to_double() < b.to_double());
    ASSERT_EQ(Decimal::parse(a.to_string()).to_string(), a.to_string());
    ASSERT_EQ(Decimal::parse_wire(a.to_string()), a);
  }
}

}  // namespace
}  // namespace brevanto::core
