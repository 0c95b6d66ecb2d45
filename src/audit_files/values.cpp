#include "audit_files/values.h"

#include <limits>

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

core::Date read_date(const std::string& text) {
  core::DateParse parsed = core::parse_date(trimmed(text));
  if (!parsed.date) fail("Invalid date '" + text + "': " + parsed.error);
  return *parsed.date;
}

AmountRead read_decimal(std::string_view text) {
  try {
    return {core::Decimal::parse(text), {}};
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
  __int128 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return {std::nullopt, "invalid digit found in string"};
    value = value * 10 + (negative ? -(c - '0') : (c - '0'));
    if (value > max) return {std::nullopt, "number too large to fit in target type"};
    if (value < min) return {std::nullopt, "number too small to fit in target type"};
  }
  return {static_cast<std::int64_t>(value), {}};
}

}  // namespace brevanto::audit_files::detail
