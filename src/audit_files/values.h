#pragma once
// The value rules both audit-file readers share. Internal to the readers.

#include <cstdint>
#include <string>
#include <string_view>

#include "audit_files/model.h"

namespace brevanto::audit_files::detail {

// Unicode white space removed at both ends.
std::string trimmed(std::string_view text);
// Absent when the trimmed text is empty.
OptText optional_text(const std::optional<std::string>& text);
OptText optional_text(const std::string& text);

// "%Y-%m-%d" of the trimmed text; else Import "Invalid date '<text>': <reason>".
core::Date read_date(const std::string& text);

// An exact decimal in plain notation; else the decimal reader's reason.
struct AmountRead {
  std::optional<core::Decimal> value;
  std::string reason;
};
AmountRead read_decimal(std::string_view text);

// An optional sign, then digits; else the integer reason ("invalid digit found in string", ...).
struct IntegerRead {
  std::optional<std::int64_t> value;
  std::string reason;
};
IntegerRead read_integer(std::string_view text, std::int64_t min, std::int64_t max);

[[noreturn]] void fail(std::string text);

}  // namespace brevanto::audit_files::detail
