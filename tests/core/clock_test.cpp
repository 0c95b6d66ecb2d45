/*
 * Checks the clock, the timestamp writers and readers, and the local time zone. Two pieces of
 * shared state lie behind the tests: the time that now() reports, replaced while a FixedClock
 * lives, and the process's TZ with the zone load_time_zones settles from it. ScopedTz changes the
 * second and restores it on leaving scope, so these tests must not run beside other threads that
 * use TZ. Expected instants are built with instant(), independently of the text readers under
 * test.
 */
#include <gtest/gtest.h>

#include <date/tz.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/clock.h"

namespace brevanto::core {
namespace {

using std::chrono::nanoseconds;

// Builds a UTC instant from days since the epoch plus the seconds of the day. The parts h, m and s
// are not range-checked, and the total in nanoseconds must fit 64 bits, which ends in the year
// 2262.
Timestamp instant(std::int64_t year, unsigned month, unsigned day, int h, int m, int s, std::int64_t nanos = 0) {
  const std::int64_t secs = Date::from_ymd(year, month, day).days_since_epoch() * 86400 + h * 3600 + m * 60 + s;
  return Timestamp(nanoseconds(secs * 1'000'000'000 + nanos));
}

// Sets TZ (settled with load_time_zones unless asked not to) for one test and puts the old
// value back afterwards.
class ScopedTz {
 public:
  // A null value removes TZ. With settle false the variable changes but the zone the writers use
  // stays as it was.
  explicit ScopedTz(const char* value, bool settle = true) {
    // The text is copied at once, because setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    if (value) {
      setenv("TZ", value, 1);
    } else {
      unsetenv("TZ");
    }
    // tzset makes the C library read TZ again; load_time_zones then does the same for the clock's
    // own zone.
    tzset();
    if (settle) load_time_zones();
  }
  // Reloads the zone even if the constructor did not settle it, so nested objects, destroyed in
  // reverse order, each bring back the zone outside them.
  ~ScopedTz() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    load_time_zones();
  }

 private:
  // Empty means TZ was not set at all, which differs from set to an empty text.
  std::optional<std::string> saved_;
};

// locate_zone throws when the zone or the whole database is missing; both count as unknown, so the
// tests can skip.
bool zone_known(const char* name) {
  try {
    return date::locate_zone(name) != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

TEST(Clock, FixedClockReplacesTheSystemClockWhileAlive) {
  const Timestamp t = instant(2024, 5, 1, 10, 0, 0);
  {
    FixedClock fixed(t);
    EXPECT_EQ(now(), t);
    EXPECT_EQ(now(), t);  // it does not run on by itself
    fixed.advance(std::chrono::hours(24) + nanoseconds(5));
    EXPECT_EQ(now(), t + std::chrono::hours(24) + nanoseconds(5));
    fixed.set(instant(2030, 1, 2, 3, 4, 5));
    EXPECT_EQ(format_rfc3339_utc(now()), "2030-01-02T03:04:05+00:00");
    // today_local depends on the zone: at 03:04 UTC it is still 1 January in places far enough
    // west.
    ScopedTz utc("UTC");
    EXPECT_EQ(today_local(), Date::from_ymd(2030, 1, 2));
  }
  // With the fixed clock gone, now() must fall between two direct readings of the system clock.
  // The casts bring those to nanoseconds for the comparison.
  const auto before = std::chrono::system_clock::now();
  const Timestamp live = now();
  EXPECT_GE(live, std::chrono::time_point_cast<nanoseconds>(before));
  EXPECT_LE(live, std::chrono::time_point_cast<nanoseconds>(std::chrono::system_clock::now()));
}

TEST(Clock, Rfc3339UtcUsesTheFewestExactFractionDigits) {
  struct Case {
    Timestamp t;
    const char* text;
  };
  // The fraction has 0, 3, 6 or 9 digits, the shortest that loses nothing: 100,000 ns is 0.0001 s,
  // which needs four digits and so is written as .000100. One nanosecond before the epoch must
  // round down to the previous second, giving 23:59:59.999999999 in 1969.
  const Case cases[] = {
      {Timestamp(std::chrono::seconds(1714557600)), "2024-05-01T10:00:00+00:00"},
      {Timestamp{}, "1970-01-01T00:00:00+00:00"},
      {instant(2024, 5, 1, 10, 0, 0, 500'000'000), "2024-05-01T10:00:00.500+00:00"},
      {instant(2024, 5, 1, 10, 0, 0, 1'000'000), "2024-05-01T10:00:00.001+00:00"},
      {instant(2024, 5, 1, 10, 0, 0, 123'456'000), "2024-05-01T10:00:00.123456+00:00"},
      {instant(2024, 5, 1, 10, 0, 0, 100'000), "2024-05-01T10:00:00.000100+00:00"},
      {instant(2024, 5, 1, 10, 0, 0, 1), "2024-05-01T10:00:00.000000001+00:00"},
      {instant(2024, 2, 29, 23, 59, 59, 999'999'999), "2024-02-29T23:59:59.999999999+00:00"},
      {Timestamp(nanoseconds(-1)), "1969-12-31T23:59:59.999999999+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339_utc(c.t), c.text);
    EXPECT_EQ(parse_rfc3339(c.text), c.t) << c.text;
  }
}

// Fractions of different lengths still sort correctly because "+" comes before both "." and the
// digits in ASCII. So 10:00:00+00:00 precedes 10:00:00.000000001+00:00, and .001+ precedes
// .001000001+.
TEST(Clock, Rfc3339UtcTextsSortInTimeOrder) {
  const Timestamp base = instant(2024, 5, 1, 10, 0, 0);
  // The steps must stay in ascending order, as each text is compared with the one before. The
  // first is compared with an empty string, which is less than any text.
  const nanoseconds steps[] = {nanoseconds(0),           nanoseconds(1),           nanoseconds(1000),
                               nanoseconds(1'000'000),   nanoseconds(1'000'001),   nanoseconds(500'000'000),
                               nanoseconds(999'999'999), nanoseconds(1'000'000'000), nanoseconds(1'000'000'001)};
  std::string prev;
  for (const auto step : steps) {
    const std::string text = format_rfc3339_utc(base + step);
    EXPECT_LT(prev, text);
    prev = text;
  }
}

TEST(Clock, Rfc3339Reading) {
  const Timestamp ten = instant(2024, 5, 1, 10, 0, 0);
  struct Case {
    const char* text;
    std::optional<Timestamp> t;
  };
  // The offset is subtracted to reach UTC: 12:00 at +02:00 and 05:30 at -04:30 are both 10:00.
  // Fraction digits after the ninth are cut off, not rounded, so .123456789987 gives 123,456,789
  // ns.
  const Case cases[] = {
      {"2024-05-01T10:00:00Z", ten},
      {"2024-05-01t10:00:00z", ten},
      {"2024-05-01T10:00:00+00:00", ten},
      {"2024-05-01T10:00:00-00:00", ten},
      {"2024-05-01T12:00:00+02:00", ten},
      {"2024-05-01T05:30:00-04:30", ten},
      {"2024-05-01T10:00:00.5Z", ten + nanoseconds(500'000'000)},
      {"2024-05-01T10:00:00.123456789987Z", ten + nanoseconds(123'456'789)},
      {"2024-05-01T09:59:60Z", ten},  // a leap second reads as the next second
      {"", std::nullopt},
      {"yesterday", std::nullopt},
      {"2024-05-01", std::nullopt},
      {"2024-05-01 10:00:00Z", std::nullopt},
      {"2024-05-01T10:00:00", std::nullopt},
      {"2024-05-01T10:00Z", std::nullopt},
      {"2024-05-01T10:00:00.Z", std::nullopt},
      {"2024-05-01T10:00:00+0200", std::nullopt},
      {"2024-05-01T10:00:00+02", std::nullopt},
      {"2024-05-01T10:00:00+24:00", std::nullopt},
      {"2024-05-01T10:00:00Z ", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T10:60:00Z", std::nullopt},
      {"2024-02-30T10:00:00Z", std::nullopt},
      {"2024-5-01T10:00:00Z", std::nullopt},
      {"2300-01-01T00:00:00Z", std::nullopt},  // beyond what a nanosecond instant holds
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.t) << c.text;
}

TEST(Clock, SqliteTimestamps) {
  // The 999 ms are dropped, so the text ends in 07 and does not round up to 08.
  const Timestamp t = instant(2024, 5, 1, 10, 0, 7, 999'000'000);
  EXPECT_EQ(format_sqlite_timestamp(t), "2024-05-01 10:00:07");
  EXPECT_EQ(parse_sqlite_timestamp("2024-05-01 10:00:07"), instant(2024, 5, 1, 10, 0, 7));
  EXPECT_EQ(parse_sqlite_timestamp("1999-12-31 23:59:59"), instant(1999, 12, 31, 23, 59, 59));
  // The reader takes one exact shape: a space between date and time, seconds present and no zone
  // suffix.
  for (const char* bad : {"2024-05-01T10:00:07", "2024-05-01 10:00:07Z", "2024-05-01 10:00", "2024-13-01 10:00:07",
                          "2024-05-01 25:00:07", ""}) {
    EXPECT_FALSE(parse_sqlite_timestamp(bad)) << bad;
  }
}

TEST(Clock, LocalWritersFollowTheZoneInTz) {
  for (const char* zone : {"Europe/Amsterdam", "America/St_Johns"}) {
    // GTEST_SKIP returns from the test, so nothing below runs without the zone data.
    if (!zone_known(zone)) GTEST_SKIP() << "no time zone database";
  }
  struct Case {
    const char* zone;
    Timestamp t;
    const char* rfc3339;
    const char* file_stamp;
    const char* minute;
  };
  // The two March cases lie one second apart across the start of summer time: 00:59:59 UTC is
  // 01:59:59+01:00, and the next second is 03:00:00+02:00. The St_Johns cases cover an offset with
  // half an hour and a local date one day behind UTC.
  const Case cases[] = {
      {"Europe/Amsterdam", instant(2024, 7, 1, 10, 0, 0, 250'000'000), "2024-07-01T12:00:00.250+02:00",
       "2024-07-01_12-00-00", "2024-07-01 12:00"},
      {"Europe/Amsterdam", instant(2024, 1, 15, 10, 0, 0), "2024-01-15T11:00:00+01:00", "2024-01-15_11-00-00",
       "2024-01-15 11:00"},
      {"Europe/Amsterdam", instant(2024, 3, 31, 0, 59, 59), "2024-03-31T01:59:59+01:00", "2024-03-31_01-59-59",
       "2024-03-31 01:59"},
      {"Europe/Amsterdam", instant(2024, 3, 31, 1, 0, 0), "2024-03-31T03:00:00+02:00", "2024-03-31_03-00-00",
       "2024-03-31 03:00"},
      {"America/St_Johns", instant(2024, 1, 15, 10, 0, 0), "2024-01-15T06:30:00-03:30", "2024-01-15_06-30-00",
       "2024-01-15 06:30"},
      {"America/St_Johns", instant(2024, 7, 1, 1, 0, 0), "2024-06-30T22:30:00-02:30", "2024-06-30_22-30-00",
       "2024-06-30 22:30"},
  };
  for (const auto& c : cases) {
    ScopedTz tz(c.zone);
    EXPECT_EQ(format_rfc3339_local(c.t), c.rfc3339);
    EXPECT_EQ(format_local_file_stamp(c.t), c.file_stamp);
    EXPECT_EQ(format_local_minute(c.t), c.minute);
    EXPECT_EQ(parse_rfc3339(c.rfc3339), c.t);
  }
  // The loop's ScopedTz has already put the old zone back, so a zone must be set again. In
  // Amsterdam 22:30 UTC on 30 June is 00:30 on 1 July.
  ScopedTz amsterdam("Europe/Amsterdam");
  EXPECT_EQ(local_date(instant(2024, 6, 30, 22, 30, 0)), Date::from_ymd(2024, 7, 1));
  EXPECT_EQ(local_date(instant(2024, 6, 30, 21, 59, 59)), Date::from_ymd(2024, 6, 30));
  // 23:00 UTC is exactly midnight in Amsterdam in winter, so today is already in the next year.
  FixedClock fixed(instant(2024, 12, 31, 23, 0, 0));
  EXPECT_EQ(today_local(), Date::from_ymd(2025, 1, 1));
}

TEST(Clock, TheLocalZoneIsSettledOnceAndKeptUntilTheNextLoad) {
  for (const char* zone : {"Europe/Amsterdam", "America/St_Johns"}) {
    if (!zone_known(zone)) GTEST_SKIP() << "no time zone database";
  }
  const Timestamp t = instant(2024, 1, 15, 10, 0, 0);
  ScopedTz amsterdam("Europe/Amsterdam");
  {
    // Changing TZ afterwards does not move the zone: the workers read the settled one only.
    ScopedTz unsettled("America/St_Johns", false);
    // TZ now names St_Johns, but without a load the writer still uses Amsterdam's +01:00.
    EXPECT_EQ(format_rfc3339_local(t), "2024-01-15T11:00:00+01:00");
    load_time_zones();
    EXPECT_EQ(format_rfc3339_local(t), "2024-01-15T06:30:00-03:30");
  }
  // The inner ScopedTz restored TZ to Amsterdam and loaded it again when its scope closed.
  EXPECT_EQ(format_rfc3339_local(t), "2024-01-15T11:00:00+01:00");
}

TEST(Clock, LocalWritersFollowTheSystemZoneWithoutTz) {
  // An unset TZ and a zone name that does not exist must both lead to the system zone. The cast
  // gives the null pointer the same type as the text, which the braced list needs.
  for (const char* tz : {static_cast<const char*>(nullptr), "Not/AZone"}) {
    ScopedTz scoped(tz);
    const Timestamp t = instant(2024, 7, 1, 10, 0, 0);
    const std::string text = format_rfc3339_local(t);
    // Whatever the machine's zone, the text names the same instant.
    EXPECT_EQ(parse_rfc3339(text), t) << text;
    // Stays zero when current_zone throws, which matches a writer that uses UTC.
    std::chrono::seconds offset{0};
    try {
      offset = date::current_zone()->get_info(std::chrono::floor<std::chrono::seconds>(t)).offset;
    } catch (const std::exception&) {
      // No zone configured: the writers use UTC.
    }
    const auto minutes = offset.count() / 60;
    char expected[8];
    // The sign is written on its own and both parts are made positive: an offset of -210 minutes
    // gives -03:30. Six characters and the final zero fit the buffer of 8.
    std::snprintf(expected, sizeof expected, "%c%02d:%02d", minutes < 0 ? '-' : '+',
                  static_cast<int>(std::abs(minutes) / 60), static_cast<int>(std::abs(minutes) % 60));
    // The offset takes the last six characters of the text, whatever the length of the fraction.
    EXPECT_EQ(text.substr(text.size() - 6), expected);
  }
}

}  // namespace
}  // namespace brevanto::core
