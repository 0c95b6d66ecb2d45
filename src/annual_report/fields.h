#pragma once
// Checks of request members that the annual-report routes share.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/date.h"
#include "core/decimal.h"

namespace brevanto::annual_report {

// The text must read as an exact decimal (as a decimal in a JSON string reads: an optional
// sign, digits with an optional point, or scientific notation); it is not trimmed. Else
// Validation "Invalid decimal for '<field>': <value>". The caller stores the text as sent.
void parse_decimal_field(std::string_view value, std::string_view field);

// A stored amount or percentage, read as parse_decimal_field and core::read_book_amount read
// them; 0 for a text that does not read, so every value that was accepted also counts.
core::Decimal stored_amount(std::string_view text);

// Sums, differences and products that keep every digit. A result that would need more than
// 28 significant digits fails with Internal rather than being rounded or cut to fit.
core::Decimal exact_add(const core::Decimal& a, const core::Decimal& b);
core::Decimal exact_sub(const core::Decimal& a, const core::Decimal& b);
core::Decimal exact_mul(const core::Decimal& a, const core::Decimal& b);

}  // namespace brevanto::annual_report
