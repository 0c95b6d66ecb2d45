#pragma once
// Calendar dates over a 64-bit day count, so extreme years never overflow.
// Read and written as "%Y-%m-%d".

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevanto::core {

// The years the date reader accepts (Date itself spans the whole 64-bit day count); the
// checks of years given in requests use the same range.
inline constexpr std::int64_t kMinCalendarYear = -262143;
inline constexpr std::int64_t kMaxCalendarYear = 262142;
constexpr bool is_calendar_year(std::int64_t year) { return year >= kMinCalendarYear && year <= kMaxCalendarYear; }

struct Ymd {
  std::int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};

class Date {
 public:
  Date() = default;  // 1970-01-01
  // Throws std::out_of_range when the date does not exist in the calendar.
  static Date from_ymd(std::int64_t year, unsigned month, unsigned day);
  static std::optional<Date> try_from_ymd(std::int64_t year, unsigned month, unsigned day) noexcept;
  static Date from_days(std::int64_t days_since_epoch) { Date d; d.days_ = days_since_epoch; return d; }

  std::int64_t days_since_epoch() const { return days_; }
  Ymd ymd() const;
  std::int64_t year() const { return ymd().year; }
  unsigned month() const { return ymd().month; }
  unsigned day() const { return ymd().day; }
  unsigned weekday() const;  // 0 = Monday .. 6 = Sunday

  Date add_days(std::int64_t n) const { return from_days(days_ + n); }
  // Whole months forward or back; the day is clamped to the end of the target month
  // (31 January + 1 month = 28 or 29 February).
  Date add_months(std::int64_t n) const;
  Date add_years(std::int64_t n) const { return add_months(n * 12); }

  // "%Y-%m-%d": at least four year digits ('-' before a negative year), two for month and day.
  std::string to_string() const;

  friend auto operator<=>(const Date&, const Date&) = default;

 private:
  std::int64_t days_ = 0;
};

bool is_leap_year(std::int64_t year);
unsigned days_in_month(std::int64_t year, unsigned month);

// Reads "%Y-%m-%d" as request bodies, query strings and stored rows give it: year, '-',
// month, '-', day, each a decimal number; the year has up to four digits, or any number
// after an explicit sign; month and day one or two digits; white space is allowed before
// each number and at the end. On failure returns one of the parser's texts:
// "input is out of range", "input contains invalid characters",
// "premature end of input", "trailing input".
struct DateParse {
  std::optional<Date> date;
  std::string error;
};
DateParse parse_date(std::string_view text);
std::optional<Date> try_parse_date(std::string_view text);
// Exactly "%Y-%m-%d" as Date::to_string writes it, a day of the calendar, and a year of four
// digits (0000 to 9999): the form dates are stored in where they are compared as text
// ("2027-1-5", "+10000-01-01" or "-0001-01-01" would sort as another day).
bool is_written_date(std::string_view text);

std::ostream& operator<<(std::ostream& os, const Date& d);

// The day in the calendar's years (those the date reader accepts, so it reads back); nothing
// for a day that does not exist there.
std::optional<Date> calendar_day(std::int64_t year, unsigned month, unsigned day);

}  // namespace brevanto::core
