/*
 * Turns the texts of an audit file into trimmed strings, dates, exact decimals and whole numbers.
 * The decimal and integer readers return a value or a reason, so a caller can name the field in
 * its refusal or fall back to another number, while read_date refuses at once through fail(). The
 * year, position and line-number functions first try the file's own text as an integer and derive
 * a replacement when that fails.
 */
#include "audit_files/values.h"

#include <limits>
#include <set>

#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::audit_files::detail {

std::string trimmed(std::string_view text) { return std::string(core::trim(text)); }

OptText optional_text(const std::string& text) {
  std::string value = trimmed(text);
  if (value.empty()) return std::nullopt;
  return value;
}

OptText optional_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return optional_text(*text);
}

void fail(std::string text) { throw core::DomainError::import_error(std::move(text)); }

namespace {

// "Z", or a sign, two digits, ":" and two digits, at the end of a date.
std::string_view without_time_zone(std::string_view date) {
  if (date.ends_with('Z')) return date.substr(0, date.size() - 1);
  const std::size_t n = date.size();
  auto digit = [&](std::size_t i) { return date[i] >= '0' && date[i] <= '9'; };
  // The colon tells a zone from the date itself: in "2023-01-31" the sixth character from the end
  // is also a "-" before two digits, but another "-" follows, so nothing is cut.
  // "2023-01-31+01:00" loses its last six characters.
  if (n > 6 && (date[n - 6] == '+' || date[n - 6] == '-') && digit(n - 5) && digit(n - 4) && date[n - 3] == ':' &&
      digit(n - 2) && digit(n - 1)) {
    return date.substr(0, n - 6);
  }
  return date;
}

// The plain notation of a decimal written with a leading "+", or without digits on one side
// of its point; any other text as it is, for the decimal reader to judge.
std::string plain_decimal(std::string_view text) {
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
  // A second sign leaves the text as it is: dropping the "+" of "+-5" would make it "-5", a valid
  // number.
  if (digits.empty() || digits == "." || digits.front() == '+' || digits.front() == '-') return std::string(text);
  std::string out = negative ? "-" : "";
  // "-.5" becomes "-0.5" here, and "5." becomes "5.0" below.
  if (digits.front() == '.') out += '0';
  out += digits;
  if (digits.back() == '.') out += '0';
  return out;
}

}  // namespace

core::Date read_date(const std::string& text) {
  const std::string value = trimmed(text);
  core::DateParse parsed = core::parse_date(without_time_zone(value));
  if (!parsed.date) fail("Invalid date '" + text + "': " + parsed.error);
  return *parsed.date;
}

AmountRead read_decimal(std::string_view text) {
  try {
    return {core::Decimal::parse(plain_decimal(text)), {}};
  } catch (const core::DecimalParseError& e) {
    return {std::nullopt, e.what()};
  } catch (const core::DecimalOverflow&) {
    return {std::nullopt, "Invalid decimal: overflow from too many digits"};
  }
}

IntegerRead read_integer(std::string_view text, std::int64_t min, std::int64_t max) {
  if (text.empty()) return {std::nullopt, "cannot parse integer from empty string"};
  const bool negative = text.front() == '-';
  if (text.front() == '+' || text.front() == '-') {
    text.remove_prefix(1);
    if (text.empty()) return {std::nullopt, "invalid digit found in string"};
  }
  // Negative digits are added downwards, so INT64_MIN is reached without negating a value that
  // does not fit, and 128 bits hold the one digit too many until the check. Each prefix is
  // checked, so the range has to include 0.
  __int128 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return {std::nullopt, "invalid digit found in string"};
    value = value * 10 + (negative ? -(c - '0') : (c - '0'));
    if (value > max) return {std::nullopt, "number too large to fit in target type"};
    if (value < min) return {std::nullopt, "number too small to fit in target type"};
  }
  return {static_cast<std::int64_t>(value), {}};
}

std::int32_t fiscal_year_of(const std::string& year, const std::string& start_date) {
  // "2023/2024" fails at the slash and a number beyond 32 bits fails the range; both take the
  // start date's year. A readable year leaves the start date unread.
  const IntegerRead number = read_integer(trimmed(year), INT32_MIN, INT32_MAX);
  if (number.value) return static_cast<std::int32_t>(*number.value);
  return static_cast<std::int32_t>(read_date(start_date).year());
}

std::int64_t number_or_position(std::string_view text, std::size_t position) {
  return read_integer(trimmed(text), INT64_MIN, INT64_MAX).value.value_or(static_cast<std::int64_t>(position));
}

std::vector<std::int64_t> line_numbers(const std::vector<std::string_view>& texts) {
  std::vector<std::int64_t> numbers;
  std::set<std::int64_t> seen;
  for (const std::string_view text : texts) {
    const std::optional<std::int64_t> number = read_integer(trimmed(text), INT64_MIN, INT64_MAX).value;
    // One unreadable or repeated number discards them all, since mixing could collide: in "2", "x"
    // the second line's position is 2 as well. "7" and "007" count as repeated.
    if (!number || !seen.insert(*number).second) {
      numbers.clear();
      for (std::size_t i = 1; i <= texts.size(); ++i) numbers.push_back(static_cast<std::int64_t>(i));
      return numbers;
    }
    numbers.push_back(*number);
  }
  return numbers;
}

}  // namespace brevanto::audit_files::detail
