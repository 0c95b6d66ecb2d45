#pragma once
// The value rules both audit-file readers share. Internal to the readers.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audit_files/model.h"

namespace brevanto::audit_files::detail {

// Unicode white space removed at both ends.
std::string trimmed(std::string_view text);
// Absent when the trimmed text is empty.
OptText optional_text(const std::optional<std::string>& text);
OptText optional_text(const std::string& text);

// "%Y-%m-%d" of the trimmed text, a time zone after it ("Z", "+01:00") passed over as the
// format's date type allows; else Import "Invalid date '<text>': <reason>".
core::Date read_date(const std::string& text);

// An exact decimal in plain notation, also in the other forms of the format's decimal type
// ("+5", ".5", "5."); else the decimal reader's reason.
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

// The year a header states: its trimmed text as a whole number, else (a text such as
// "2023/2024") the year of its start date, read by read_date.
std::int32_t fiscal_year_of(const std::string& year, const std::string& start_date);

// The trimmed text as a whole number, else the item's position (from 1) among its kind: the
// format writes these numbers as texts, and the books only need them to tell items apart.
std::int64_t number_or_position(std::string_view text, std::size_t position);

// A transaction's line numbers from the file's: the file's own when each is a distinct whole
// number, else every line's position (from 1), so that no two lines share a number.
std::vector<std::int64_t> line_numbers(const std::vector<std::string_view>& texts);

[[noreturn]] void fail(std::string text);

}  // namespace brevanto::audit_files::detail
