/*
 * Converts between calendar dates and a signed 64-bit count of days from 1970-01-01, and reads and
 * writes their text form. Date holds just that count, so year, month and day are worked out again
 * on request. New dates from calendar fields pass through Date::try_from_ymd, which refuses days
 * the month lacks and counts that do not fit 64 bits. parse_date tries the fixed ten-character
 * layout first and leaves the rest to DateReader, whose steps must run in field order because each
 * removes what it read from the front of one shared view.
 */
#include "core/date.h"

#include <limits>
#include <ostream>
#include <stdexcept>

#include "core/unicode.h"

namespace brevanto::core {
namespace {

using Int128 = __int128;

// Built-in division truncates toward zero; taking one off when the signs differ and a remainder is
// left rounds down instead, so floor_div(-1, 400) is -1, not 0.
constexpr Int128 floor_div(Int128 a, Int128 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
constexpr Int128 floor_mod(Int128 a, Int128 b) { return a - floor_div(a, b) * b; }

bool fits_int64(Int128 v) {
  return v >= std::numeric_limits<std::int64_t>::min() && v <= std::numeric_limits<std::int64_t>::max();
}

// Days since 1970-01-01 of a proleptic Gregorian date, in 128 bits so no year overflows.
Int128 days_from_civil(Int128 y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February therefore
  // belong to the year before.
  y -= m <= 2;
  const Int128 era = floor_div(y, 400);
  const Int128 yoe = y - era * 400;
  // Day of the year with 1 March as 0. The fraction yields the days before the month: April gives
  // (153 * 1 + 2) / 5 = 31.
  const Int128 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const Int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days. 1970-01-01 gives era 4 and doe 135080, so 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + doe - 719468;
}

Ymd civil_from_days(std::int64_t days) {
  const Int128 z = static_cast<Int128>(days) + 719468;
  const Int128 era = floor_div(z, 146097);
  const Int128 doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters on the final day of an
  // era: doe 146096 would otherwise give year 400 instead of 399.
  const Int128 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const Int128 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const Int128 mp = (5 * doy + 2) / 153;
  const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // Undoes the March-based year: January and February (mp 10 and 11) go back to the following
  // calendar year.
  const Int128 y = yoe + era * 400 + (m <= 2);
  return Ymd{static_cast<std::int64_t>(y), m, d};
}

// v in at least `width` digits, zeros in front.
void append_padded(std::string& out, std::uint64_t v, std::size_t width) {
  char buf[24];
  char* const end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (static_cast<std::size_t>(end - p) < width) *--p = '0';
  out.append(p, end);
}

// The date reader: one field at a time, failing with the first fault found.
class DateReader {
 public:
  explicit DateReader(std::string_view text) : rest_(text) {}

  DateParse read() {
    std::int64_t year = 0, month = 0, day = 0;
    // Evaluation stops at the first step that returns false, so error_ still holds that step's
    // text.
    if (!year_field(year) || !hyphen() || !number(2, month, 1, 12) || !hyphen() ||
        !number(2, day, 1, 31)) {
      return fail();
    }
    if (!is_blank(rest_)) return fail("trailing input");
    // number() lets day 31 through for any month, so a date such as 2023-02-30 is refused here.
    if (auto d = Date::try_from_ymd(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) {
      return DateParse{d, {}};
    }
    return fail("input is out of range");
  }

 private:
  DateParse fail(const char* error = nullptr) {
    return DateParse{std::nullopt, error ? error : error_};
  }

  void skip_white_space() {
    // Only leading white space is dropped: the start of the trimmed view gives the offset, and
    // trailing space stays in rest_ for the check in read().
    const std::string_view kept = trim(rest_);
    rest_ = kept.empty() ? std::string_view{} : rest_.substr(kept.data() - rest_.data());
  }

  bool hyphen() {
    if (rest_.empty()) return set_error("premature end of input");
    if (rest_.front() != '-') return set_error("input contains invalid characters");
    rest_.remove_prefix(1);
    return true;
  }

  // Up to four digits, or any number of digits after an explicit sign.
  bool year_field(std::int64_t& year) {
    skip_white_space();
    const bool has_sign = !rest_.empty() && (rest_.front() == '+' || rest_.front() == '-');
    const bool negative = has_sign && rest_.front() == '-';
    if (has_sign) rest_.remove_prefix(1);
    std::uint64_t v = 0;
    if (!digits(has_sign ? std::numeric_limits<std::size_t>::max() : 4, v)) return false;
    // Bounds the magnitude before the signed conversion. +262143 passes here but is refused by
    // is_calendar_year below, as the range is one year shorter on the positive side.
    if (v > static_cast<std::uint64_t>(-kMinCalendarYear)) return set_error("input is out of range");
    year = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
    if (!is_calendar_year(year)) return set_error("input is out of range");
    return true;
  }

  bool number(std::size_t max_digits, std::int64_t& out, std::int64_t lo, std::int64_t hi) {
    skip_white_space();
    std::uint64_t v = 0;
    if (!digits(max_digits, v)) return false;
    if (v < static_cast<std::uint64_t>(lo) || v > static_cast<std::uint64_t>(hi)) {
      return set_error("input is out of range");
    }
    out = static_cast<std::int64_t>(v);
    return true;
  }

  // At least one and at most max_digits ASCII digits.
  bool digits(std::size_t max_digits, std::uint64_t& v) {
    if (rest_.empty()) return set_error("premature end of input");
    std::size_t n = 0;
    while (n < rest_.size() && n < max_digits && rest_[n] >= '0' && rest_[n] <= '9') {
      const unsigned digit = static_cast<unsigned>(rest_[n] - '0');
      // Tested before multiplying, since unsigned overflow would wrap silently to a plausible
      // small number.
      if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        return set_error("input is out of range");
      }
      v = v * 10 + digit;
      ++n;
    }
    if (n == 0) return set_error("input contains invalid characters");
    rest_.remove_prefix(n);
    return true;
  }

  bool set_error(const char* text) {
    error_ = text;
    return false;
  }

  std::string_view rest_;
  std::string error_;
};

}  // namespace

std::optional<Date> Date::try_from_ymd(std::int64_t year, unsigned month, unsigned day) noexcept {
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  const Int128 days = days_from_civil(year, month, day);
  if (!fits_int64(days)) return std::nullopt;
  return from_days(static_cast<std::int64_t>(days));
}

Date Date::from_ymd(std::int64_t year, unsigned month, unsigned day) {
  if (auto d = try_from_ymd(year, month, day)) return *d;
  throw std::out_of_range("no such date: " + std::to_string(year) + "-" + std::to_string(month) +
                          "-" + std::to_string(day));
}

Ymd Date::ymd() const { return civil_from_days(days_); }

unsigned Date::weekday() const {
  // 1970-01-01 was a Thursday (3 when Monday is 0).
  return static_cast<unsigned>(floor_mod(static_cast<Int128>(days_) + 3, 7));
}

Date Date::add_months(std::int64_t n) const {
  const Ymd d = ymd();
  // Months counted from January of year 0. 2024-01-31 plus 1 gives 24289, which splits into year
  // 2024 and month index 1; February then clamps the day to 29.
  const Int128 total = static_cast<Int128>(d.year) * 12 + (d.month - 1) + n;
  const Int128 year = floor_div(total, 12);
  if (!fits_int64(year)) throw std::out_of_range("date out of range");
  const auto y = static_cast<std::int64_t>(year);
  const auto m = static_cast<unsigned>(floor_mod(total, 12)) + 1;
  const unsigned last = days_in_month(y, m);
  return from_ymd(y, m, d.day < last ? d.day : last);
}

std::string Date::to_string() const {
  const Ymd d = ymd();
  std::string out;
  // Negated in 128 bits because the lowest 64-bit value has no positive counterpart.
  const auto magnitude = static_cast<std::uint64_t>(d.year < 0 ? -static_cast<Int128>(d.year) : d.year);
  // A year of more than four digits carries a '+', or the reader could not tell it apart.
  if (d.year < 0) {
    out += '-';
  } else if (d.year > 9999) {
    out += '+';
  }
  append_padded(out, magnitude, 4);
  out += '-';
  append_padded(out, d.month, 2);
  out += '-';
  append_padded(out, d.day, 2);
  return out;
}

bool is_leap_year(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

unsigned days_in_month(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

DateParse parse_date(std::string_view text) {
  // The stored form, "YYYY-MM-DD", read without the general reader's steps; anything else, and
  // a day the calendar lacks, goes through the reader for its error text.
  const auto digit = [&](std::size_t i) { return static_cast<unsigned>(text[i] - '0'); };
  const auto all_digits = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
  };
  if (text.size() == 10 && text[4] == '-' && text[7] == '-' && all_digits(0, 4) && all_digits(5, 7) &&
      all_digits(8, 10)) {
    // Four digits give 0 to 9999, inside the calendar years, so this path needs no
    // is_calendar_year check.
    const std::int64_t year = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
    if (auto d = Date::try_from_ymd(year, digit(5) * 10 + digit(6), digit(8) * 10 + digit(9))) return DateParse{d, {}};
  }
  return DateReader(text).read();
}

std::optional<Date> try_parse_date(std::string_view text) { return parse_date(text).date; }

bool is_written_date(std::string_view text) {
  const std::optional<Date> date = try_parse_date(text);
  // Writing the date back exposes loose spellings: "+2024-01-05" parses but comes back without its
  // sign. The year test is still needed, since "+10000-01-01" survives the round trip unchanged.
  return date && date->year() >= 0 && date->year() <= 9999 && date->to_string() == text;
}

std::ostream& operator<<(std::ostream& os, const Date& d) { return os << d.to_string(); }

std::optional<Date> calendar_day(std::int64_t year, unsigned month, unsigned day) {
  if (!is_calendar_year(year)) return std::nullopt;
  return Date::try_from_ymd(year, month, day);
}

}  // namespace brevanto::core
