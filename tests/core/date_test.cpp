/*
 * Checks the calendar date type from both sides: day counts against year, month and day, and dates
 * against their written text. Tables of fixed cases drive most tests, and a sweep over day counts
 * covers what the tables leave out. Building a date comes in two forms that must agree, one
 * throwing and one returning an empty optional. Text is read by a parser that returns either a
 * date or an error message, and what the date type writes must read back as the same date.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <stdexcept>

#include "core/date.h"

namespace brevanto::core {
namespace {

TEST(Date, CivilDaysAndWeekdays) {
  struct Case {
    std::int64_t year;
    unsigned month, day;
    std::int64_t days;
    unsigned weekday;  // 0 = Monday
  };
  // The day count is signed and runs from 1970-01-01, a Thursday, so day 0 has weekday 3 and the
  // weekday is (days + 3) modulo 7, taken as non-negative: 19737 + 3 = 19740 = 7 * 2820 gives 0,
  // Monday. There is a year 0, and the last day of year -1 is exactly one day before it begins
  // (-719529 and -719528). Rows before 1970 catch a division that rounds toward zero instead of
  // down.
  const Case cases[] = {
      {1970, 1, 1, 0, 3},          {1969, 12, 31, -1, 2},       {2024, 1, 15, 19737, 0},
      {2000, 2, 29, 11016, 1},     {1, 1, 1, -719162, 0},       {9999, 12, 31, 2932896, 4},
      {0, 1, 1, -719528, 5},       {-1, 12, 31, -719529, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
    const Date d = Date::from_ymd(c.year, c.month, c.day);
    EXPECT_EQ(d.days_since_epoch(), c.days);
    EXPECT_EQ(d.weekday(), c.weekday);
    // Starts from the table's day count, not from d, so two matching errors in the two directions
    // cannot cancel out.
    const Ymd back = Date::from_days(c.days).ymd();
    EXPECT_EQ(back.year, c.year);
    EXPECT_EQ(back.month, c.month);
    EXPECT_EQ(back.day, c.day);
  }
}

TEST(Date, DayCountRoundTripsOverWideRangeAndExtremes) {
  Date prev = Date::from_days(-3'000'000);
  // A step of 97 days shares no factor with 7 and is longer than a quarter, so successive samples
  // fall on changing weekdays, days and months, while some 61,900 samples keep the sweep quick.
  for (std::int64_t n = -3'000'000 + 97; n < 3'000'000; n += 97) {
    const Date d = Date::from_days(n);
    const Ymd ymd = d.ymd();
    ASSERT_EQ(Date::from_ymd(ymd.year, ymd.month, ymd.day), d) << n;
    // Day counts rise through the loop, so each date must compare greater than the one before it;
    // this ties the ordering operators to the day count.
    ASSERT_LT(prev, d);
    prev = d;
  }
  // The whole 64-bit day count maps to the calendar and back without overflow.
  for (const std::int64_t n : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                               std::int64_t{-100'000'000'000}, std::int64_t{100'000'000'000}}) {
    // The extreme counts lie about 2.5 * 10^16 years from 1970, so the year needs 64 bits, and any
    // intermediate sum that shifts the epoch must not overflow.
    const Ymd ymd = Date::from_days(n).ymd();
    EXPECT_EQ(Date::from_ymd(ymd.year, ymd.month, ymd.day).days_since_epoch(), n);
  }
  // A year whose day count does not fit is refused, not wrapped.
  EXPECT_THROW(Date::from_ymd(std::numeric_limits<std::int64_t>::max(), 1, 1), std::out_of_range);
}

TEST(Date, NonExistentDatesAreRefused) {
  struct Case {
    std::int64_t year;
    unsigned month, day;
    bool exists;
  };
  // A century year has a February 29 only when 400 divides it, hence 2000 but not 1900, and the
  // same rule runs on below zero, so -4 has one. Zero is tried for month and day because both are
  // unsigned and count from 1.
  const Case cases[] = {
      {2024, 2, 29, true},  {2000, 2, 29, true},  {2023, 2, 29, false}, {1900, 2, 29, false},
      {2024, 2, 30, false}, {2024, 4, 31, false}, {2024, 12, 31, true}, {2024, 13, 1, false},
      {2024, 0, 1, false},  {2024, 1, 0, false},  {2024, 1, 32, false}, {-4, 2, 29, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
    // Both ways of building a date are held to the same answer: the optional is empty exactly
    // where from_ymd throws.
    EXPECT_EQ(Date::try_from_ymd(c.year, c.month, c.day).has_value(), c.exists);
    if (c.exists) {
      EXPECT_NO_THROW(Date::from_ymd(c.year, c.month, c.day));
    } else {
      EXPECT_THROW(Date::from_ymd(c.year, c.month, c.day), std::out_of_range);
    }
  }
}

TEST(Date, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(is_leap_year(2024));
  EXPECT_TRUE(is_leap_year(2000));
  EXPECT_TRUE(is_leap_year(0));
  EXPECT_TRUE(is_leap_year(-4));
  EXPECT_TRUE(is_leap_year(-400));
  EXPECT_FALSE(is_leap_year(1900));
  EXPECT_FALSE(is_leap_year(2023));
  // Divisible by 100 but not by 400, so the century exception holds for negative years as well;
  // -400 above is the counterpart that stays leap.
  EXPECT_FALSE(is_leap_year(-100));
  EXPECT_EQ(days_in_month(2024, 2), 29u);
  EXPECT_EQ(days_in_month(2023, 2), 28u);
  EXPECT_EQ(days_in_month(2023, 4), 30u);
  EXPECT_EQ(days_in_month(2023, 12), 31u);
  // A month outside the calendar yields a length of 0 instead of an exception.
  EXPECT_EQ(days_in_month(2023, 13), 0u);
}

TEST(Date, MonthArithmeticClampsTheDay) {
  struct Case {
    const char* from;
    std::int64_t months;
    const char* to;
  };
  // The month is moved first and the day is then cut to that month's length: January 31 plus one
  // month becomes February 29 in 2024 and February 28 in 2023. Going back must borrow from the
  // year, also past year 0: 2024-01 minus 13 months is 2022-12, and 0000-01 minus one is -0001-12.
  const Case cases[] = {
      {"2024-01-31", 1, "2024-02-29"},   {"2023-01-31", 1, "2023-02-28"},  {"2024-03-31", -1, "2024-02-29"},
      {"2024-05-31", 1, "2024-06-30"},   {"2024-01-15", -13, "2022-12-15"}, {"2024-02-29", 12, "2025-02-28"},
      {"2024-02-29", 48, "2028-02-29"},  {"2024-12-15", 1, "2025-01-15"},  {"2024-01-15", 0, "2024-01-15"},
      {"0000-01-31", -1, "-0001-12-31"}, {"2024-08-31", -6, "2024-02-29"}, {"1900-01-31", 1, "1900-02-28"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " + " + std::to_string(c.months));
    const auto from = try_parse_date(c.from);
    ASSERT_TRUE(from);
    EXPECT_EQ(from->add_months(c.months).to_string(), c.to);
  }
  // Years follow the same clamping: February 29 becomes 28 in 2025, but survives a move of -4 to
  // the leap year 2020.
  EXPECT_EQ(Date::from_ymd(2024, 2, 29).add_years(1), Date::from_ymd(2025, 2, 28));
  EXPECT_EQ(Date::from_ymd(2024, 2, 29).add_years(-4), Date::from_ymd(2020, 2, 29));
  EXPECT_EQ(Date::from_ymd(2024, 12, 31).add_days(1), Date::from_ymd(2025, 1, 1));
}

TEST(Date, WrittenWithAtLeastFourYearDigits) {
  struct Case {
    std::int64_t year;
    unsigned month, day;
    const char* text;
  };
  // Years above 9999 get a plus sign, which the parser needs before it accepts more than four year
  // digits. The years -262143 and 262142 are the outermost ones it reads.
  const Case cases[] = {
      {1970, 1, 1, "1970-01-01"},         {1, 2, 3, "0001-02-03"},           {0, 1, 1, "0000-01-01"},
      {-1, 1, 1, "-0001-01-01"},          {9999, 12, 31, "9999-12-31"},      {-262143, 1, 1, "-262143-01-01"},
      {10000, 1, 1, "+10000-01-01"},      {262142, 12, 31, "+262142-12-31"},
  };
  for (const auto& c : cases) {
    const Date d = Date::from_ymd(c.year, c.month, c.day);
    EXPECT_EQ(d.to_string(), c.text);
    // Every written date reads back, extreme years included.
    const DateParse back = parse_date(c.text);
    EXPECT_EQ(back.date, d) << c.text << ": " << back.error;
  }
  std::ostringstream os;
  os << Date::from_ymd(2024, 5, 1);
  EXPECT_EQ(os.str(), "2024-05-01");
}

TEST(DateParse, AcceptedForms) {
  struct Case {
    const char* text;
    const char* date;
  };
  // Month and day may have one digit or two, and a sign lifts the four-digit limit on the year,
  // leading zeros included. White space may stand before each number and after the last, but not
  // before a hyphen.
  const Case cases[] = {
      {"2024-01-15", "2024-01-15"},
      {"2024-1-5", "2024-01-05"},
      {"0-1-1", "0000-01-01"},
      {"  2024-01-15", "2024-01-15"},
      {"2024- 01-\t15", "2024-01-15"},
      {"2024-01-15 \t\r\n", "2024-01-15"},
      {"\u00A02024-01-15\u3000", "2024-01-15"},  // Unicode white space counts too
      {"+2024-01-15", "2024-01-15"},
      {"+002024-01-15", "2024-01-15"},
      {"-0001-12-31", "-0001-12-31"},
      {"+10000-01-01", "+10000-01-01"},
      {"-262143-01-01", "-262143-01-01"},
      {"+262142-12-31", "+262142-12-31"},
      {"2024-02-29", "2024-02-29"},
  };
  for (const auto& c : cases) {
    const DateParse r = parse_date(c.text);
    // Must stop the test on failure, since the next line dereferences the optional.
    ASSERT_TRUE(r.date) << c.text << ": " << r.error;
    EXPECT_EQ(r.date->to_string(), c.date) << c.text;
    EXPECT_TRUE(r.error.empty());
  }
}

TEST(DateParse, RefusalsNameTheFirstFault) {
  constexpr const char* kRange = "input is out of range";
  constexpr const char* kInvalid = "input contains invalid characters";
  constexpr const char* kShort = "premature end of input";
  constexpr const char* kTrailing = "trailing input";
  struct Case {
    const char* text;
    const char* error;
  };
  // Text that ends too early, a wrong character, leftover text and an impossible date each have
  // their own message. In "2024-01-155" the day takes two digits, so the last 5 is trailing input,
  // whereas a third month digit is invalid because a hyphen is due there. The year limit belongs
  // to the parser: Date itself holds far larger years.
  const Case cases[] = {
      {"", kShort},
      {"   ", kShort},
      {"2024", kShort},
      {"2024-", kShort},
      {"2024-01", kShort},
      {"2024-01-", kShort},
      {"2024-01- ", kShort},
      {"+", kShort},
      {"2024/01/15", kInvalid},
      {"2024-01/15", kInvalid},
      {"abcd-01-01", kInvalid},
      {"2024-ab-01", kInvalid},
      {"2024-01-x5", kInvalid},
      {"12345-01-01", kInvalid},  // four year digits, then '5' where '-' belongs
      {"2024-123-01", kInvalid},  // two month digits, then '3'
      {"2024 -01-15", kInvalid},  // white space only before numbers and at the end
      {"2024-+1-01", kInvalid},   // only the year may carry a sign
      {"+-2024-01-01", kInvalid},
      {"- 2024-01-01", kInvalid},
      {"2024\u201301\u201315", kInvalid},  // en dashes
      {"\u0662\u0660\u0662\u0664-01-01", kInvalid},  // digits of another script
      {"2024-13-01", kRange},
      {"2024-00-01", kRange},
      {"2024-01-32", kRange},
      {"2024-01-00", kRange},
      {"2024-02-30", kRange},
      {"2023-02-29", kRange},
      {"+262143-01-01", kRange},
      {"-262144-01-01", kRange},
      {"+99999999999999999999999-01-01", kRange},
      {"2024-01-15T10:00:00", kTrailing},
      {"2024-01-15 10:00", kTrailing},
      {"2024-01-155", kTrailing},
      {"2024-01-15x", kTrailing},
      {"2024-02-30x", kTrailing},  // the whole text is read before the calendar is consulted
  };
  for (const auto& c : cases) {
    const DateParse r = parse_date(c.text);
    EXPECT_FALSE(r.date) << c.text;
    EXPECT_EQ(r.error, c.error) << c.text;
    EXPECT_FALSE(try_parse_date(c.text)) << c.text;
  }
}

}  // namespace
}  // namespace brevanto::core
