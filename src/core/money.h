#pragma once
// Shared rules for totalling amount texts fetched from the database: an amount text
// that is empty or not a decimal counts as zero; nothing here ever fails. And the fixed-
// decimal texts that listings and monitors print.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/decimal.h"

namespace brevanto::core {

Decimal parse_decimal_or_zero(std::string_view text);
Decimal sum_decimal_texts(const std::vector<std::string>& texts);
// (debit total, credit total); sides other than exactly "Debit" or "Credit" are left out.
std::pair<Decimal, Decimal> sum_debit_credit(const std::vector<std::pair<std::string, std::string>>& rows);

// Exactly two decimals, further digits cut off toward zero: 12.345 -> "12.34",
// -7.999 -> "-7.99", 5 -> "5.00", -0.001 -> "0.00".
std::string truncated_amount_text(const Decimal& value);
Decimal truncated_amount(const Decimal& value);  // the same as a decimal of scale 2
// The amount text of the system's mails: cut (not rounded) to two decimals, "." between
// groups of three digits and "," before the decimals ("1.234,56", "-12,50", "0,00").
std::string format_mail_amount(const Decimal& amount);

}  // namespace brevanto::core
