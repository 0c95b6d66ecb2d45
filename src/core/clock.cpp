#include "core/clock.h"

#include <date/tz.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>

namespace brevanto::core {
namespace {

using std::chrono::nanoseconds;
using Int128 = __int128;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kNanosPerDay = 86'400 * kNanosPerSecond;

std::atomic<bool> g_fixed{false};
std::atomic<std::int64_t> g_fixed_ns{0};

// The local zone: TZ when it names a zone of the database (as the C library reads it),
// else the system's zone; UTC (nullptr) when there is no time zone database at all.
const date::time_zone* find_local_zone() {
  try {
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
      try {
        return date::locate_zone(std::string(tz[0] == ':' ? tz + 1 : tz));
      } catch (const std::exception&) {
        // Not a zone name (a POSIX rule or a typo): fall through to the system's zone.
      }
    }
    return date::current_zone();
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::mutex g_zone_mutex;  // one load of the database at a time
std::atomic<bool> g_zone_settled{false};
std::atomic<const date::time_zone*> g_zone{nullptr};

void settle_local_zone() {
  g_zone.store(find_local_zone(), std::memory_order_release);
  g_zone_settled.store(true, std::memory_order_release);
}

const date::time_zone* local_zone() {
  if (!g_zone_settled.load(std::memory_order_acquire)) {
    std::lock_guard lock(g_zone_mutex);
    if (!g_zone_settled.load(std::memory_order_acquire)) settle_local_zone();
  }
  return g_zone.load(std::memory_order_acquire);
}

// Offset of the local zone from UTC at an instant, in whole minutes (RFC 3339 has no
// seconds in offsets, which only very old local mean times would need).
std::int64_t local_offset_minutes(Timestamp t) {
  const date::time_zone* zone = local_zone();
  if (zone == nullptr) return 0;
  try {
    const auto info = zone->get_info(std::chrono::floor<std::chrono::seconds>(t));
    const std::int64_t secs = info.offset.count();
    return (secs >= 0 ? secs + 30 : secs - 30) / 60;
  } catch (const std::exception&) {
    return 0;
  }
}

// Nanoseconds since the epoch of the wall clock in the local zone at `t`.
Int128 local_nanos(Timestamp t, std::int64_t offset_minutes) {
  return static_cast<Int128>(t.time_since_epoch().count()) + static_cast<Int128>(offset_minutes) * 60 * kNanosPerSecond;
}

// Whole days since the epoch (rounded down) and the nanoseconds into that day.
std::pair<std::int64_t, std::int64_t> split_days(Int128 ns) {
  Int128 days = ns / kNanosPerDay;
  Int128 rem = ns % kNanosPerDay;
  if (rem < 0) {
    rem += kNanosPerDay;
    --days;
  }
  return {static_cast<std::int64_t>(days), static_cast<std::int64_t>(rem)};
}

std::string two_digits(std::int64_t v) {
  return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

// Wall-clock fields of `ns` nanoseconds after the epoch, written as date, `sep`, and the
// time with `time_sep` between its fields; the fraction only when asked for and not zero.
std::string date_time_text(Int128 ns, char sep, char time_sep, bool fraction) {
  const auto [days, rem] = split_days(ns);
  const std::int64_t secs = rem / kNanosPerSecond;
  const std::int64_t frac = rem % kNanosPerSecond;
  std::string out = Date::from_days(days).to_string();
  out += sep;
  out += two_digits(secs / 3600);
  out += time_sep;
  out += two_digits(secs / 60 % 60);
  out += time_sep;
  out += two_digits(secs % 60);
  if (fraction && frac != 0) {
    // The fewest of 3, 6 or 9 digits that show the fraction exactly.
    int digits = 9;
    std::int64_t value = frac;
    while (digits > 3 && value % 1000 == 0) {
      value /= 1000;
      digits -= 3;
    }
    std::string text = std::to_string(value);
    out += '.';
    out.append(static_cast<std::size_t>(digits) - text.size(), '0');
    out += text;
  }
  return out;
}

std::string offset_text(std::int64_t minutes) {
  std::string out(1, minutes < 0 ? '-' : '+');
  const std::int64_t m = minutes < 0 ? -minutes : minutes;
  out += two_digits(m / 60);
  out += ':';
  out += two_digits(m % 60);
  return out;
}

// A small forward reader over fixed-width timestamp texts.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : rest_(text) {}

  bool done() const { return rest_.empty(); }

  bool number(std::size_t width, std::int64_t& out) {
    if (rest_.size() < width) return false;
    std::int64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
      if (rest_[i] < '0' || rest_[i] > '9') return false;
      v = v * 10 + (rest_[i] - '0');
    }
    rest_.remove_prefix(width);
    out = v;
    return true;
  }

  bool accept(std::string_view any_of) {
    if (rest_.empty() || any_of.find(rest_.front()) == std::string_view::npos) return false;
    rest_.remove_prefix(1);
    return true;
  }

  char peek() const { return rest_.empty() ? '\0' : rest_.front(); }

  // One or more digits as nanoseconds; digits past the ninth are read and dropped.
  bool fraction(std::int64_t& ns) {
    std::size_t n = 0;
    ns = 0;
    while (n < rest_.size() && rest_[n] >= '0' && rest_[n] <= '9') {
      if (n < 9) ns = ns * 10 + (rest_[n] - '0');
      ++n;
    }
    if (n == 0) return false;
    for (std::size_t k = n; k < 9; ++k) ns *= 10;
    rest_.remove_prefix(n);
    return true;
  }

 private:
  std::string_view rest_;
};

struct Fields {
  std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, nanos = 0;
};

// "YYYY-MM-DD", one of `separators`, "HH:MM:SS".
bool read_date_time(Cursor& c, std::string_view separators, Fields& f) {
  return c.number(4, f.year) && c.accept("-") && c.number(2, f.month) && c.accept("-") &&
         c.number(2, f.day) && c.accept(separators) && c.number(2, f.hour) && c.accept(":") &&
         c.number(2, f.minute) && c.accept(":") && c.number(2, f.second);
}

// The instant of the fields at a UTC offset; absent when a field is out of range or the
// instant lies outside what a Timestamp holds.
std::optional<Timestamp> to_timestamp(const Fields& f, std::int64_t offset_minutes) {
  const auto date = Date::try_from_ymd(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day));
  // Second 60 is a leap second; it is read as the first second of the next minute.
  if (!date || f.hour > 23 || f.minute > 59 || f.second > 60) return std::nullopt;
  const Int128 ns = static_cast<Int128>(date->days_since_epoch()) * kNanosPerDay +
                  static_cast<Int128>((f.hour * 60 + f.minute - offset_minutes) * 60 + f.second) * kNanosPerSecond +
                  f.nanos;
  if (ns < std::numeric_limits<std::int64_t>::min() || ns > std::numeric_limits<std::int64_t>::max()) {
    return std::nullopt;
  }
  return Timestamp(nanoseconds(static_cast<std::int64_t>(ns)));
}

}  // namespace

Timestamp now() {
  if (g_fixed.load(std::memory_order_acquire)) {
    return Timestamp(nanoseconds(g_fixed_ns.load(std::memory_order_acquire)));
  }
  return std::chrono::time_point_cast<nanoseconds>(std::chrono::system_clock::now());
}

void load_time_zones() {
  std::lock_guard lock(g_zone_mutex);
  settle_local_zone();
}

Date today_local() { return local_date(now()); }

Date today_utc() { return Date::from_days(split_days(now().time_since_epoch().count()).first); }

Date local_date(Timestamp t) {
  return Date::from_days(split_days(local_nanos(t, local_offset_minutes(t))).first);
}

FixedClock::FixedClock(Timestamp t) { set(t); }

FixedClock::~FixedClock() { g_fixed.store(false, std::memory_order_release); }

void FixedClock::set(Timestamp t) {
  g_fixed_ns.store(t.time_since_epoch().count(), std::memory_order_release);
  g_fixed.store(true, std::memory_order_release);
}

void FixedClock::advance(std::chrono::nanoseconds d) {
  g_fixed_ns.fetch_add(d.count(), std::memory_order_acq_rel);
}

std::string format_rfc3339_utc(Timestamp t) {
  return date_time_text(t.time_since_epoch().count(), 'T', ':', true) + "+00:00";
}

std::string format_rfc3339_local(Timestamp t) {
  const std::int64_t offset = local_offset_minutes(t);
  return date_time_text(local_nanos(t, offset), 'T', ':', true) + offset_text(offset);
}

std::string format_sqlite_timestamp(Timestamp t) {
  return date_time_text(t.time_since_epoch().count(), ' ', ':', false);
}

std::string format_local_file_stamp(Timestamp t) {
  return date_time_text(local_nanos(t, local_offset_minutes(t)), '_', '-', false);
}

std::string format_local_minute(Timestamp t) {
  std::string text = date_time_text(local_nanos(t, local_offset_minutes(t)), ' ', ':', false);
  text.resize(text.size() - 3);  // the seconds
  return text;
}

std::optional<Timestamp> parse_rfc3339(std::string_view text) {
  Cursor c(text);
  Fields f;
  if (!read_date_time(c, "Tt", f)) return std::nullopt;
  if (c.accept(".") && !c.fraction(f.nanos)) return std::nullopt;
  std::int64_t offset = 0;
  if (!c.accept("Zz")) {
    const bool negative = c.peek() == '-';
    std::int64_t hours = 0, minutes = 0;
    if (!c.accept("+-") || !c.number(2, hours) || !c.accept(":") || !c.number(2, minutes) || hours > 23 ||
        minutes > 59) {
      return std::nullopt;
    }
    offset = (negative ? -1 : 1) * (hours * 60 + minutes);
  }
  if (!c.done()) return std::nullopt;
  return to_timestamp(f, offset);
}

std::optional<Timestamp> parse_sqlite_timestamp(std::string_view text) {
  Cursor c(text);
  Fields f;
  if (!read_date_time(c, " ", f) || !c.done()) return std::nullopt;
  return to_timestamp(f, 0);
}

}  // namespace brevanto::core
