#pragma once
// The one source of "now" for the whole program; tests fix it.

#include <chrono>
#include <functional>
#include <string>

#include "core/date.h"

namespace brevanto::core {

using Timestamp = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// The current instant in UTC.
Timestamp now();
// Loads the time zone database and settles the local zone: TZ when it names a zone, else the
// system's, else UTC. Start-up calls it before any other thread runs, since the database's
// first load must not race; every local date and time below uses the zone settled here (a
// program that never calls it settles on first use). A later call picks up a changed TZ.
void load_time_zones();
// Today's date in the machine's local time zone.
Date today_local();
// Today's date in UTC.
Date today_utc();
// The date of an instant in the local time zone.
Date local_date(Timestamp t);

// Replaces the clock until the guard goes out of scope (tests only).
class FixedClock {
 public:
  explicit FixedClock(Timestamp t);
  ~FixedClock();
  void set(Timestamp t);
  void advance(std::chrono::nanoseconds d);
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
};

// "2024-05-01T10:00:00+00:00", with 0, 3, 6 or 9 fraction digits: the fewest that are exact.
std::string format_rfc3339_utc(Timestamp t);
// The same instant in the local time zone with its numeric offset ("+02:00").
std::string format_rfc3339_local(Timestamp t);
// SQLite's own form "YYYY-MM-DD HH:MM:SS" in UTC, as CURRENT_TIMESTAMP writes it.
std::string format_sqlite_timestamp(Timestamp t);
// Local time for file names: "%Y-%m-%d_%H-%M-%S".
std::string format_local_file_stamp(Timestamp t);
// Local time to the minute, for printed documents: "%Y-%m-%d %H:%M".
std::string format_local_minute(Timestamp t);

// Reads RFC 3339 ("2024-05-01T10:00:00Z", "...+02:00", optional fraction).
std::optional<Timestamp> parse_rfc3339(std::string_view text);
// Reads "YYYY-MM-DD HH:MM:SS" as UTC.
std::optional<Timestamp> parse_sqlite_timestamp(std::string_view text);

}  // namespace brevanto::core
