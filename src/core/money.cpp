/*
 * Turns amount texts into decimals for totals, and decimals into two-decimal texts for output.
 * Both text forms go through truncated_amount, so they cut alike.
 */
#include "core/money.h"

#include "core/unicode.h"

namespace brevanto::core {

Decimal parse_decimal_or_zero(std::string_view text) {
  if (text.empty()) return Decimal{};
  return Decimal::try_parse(trim(text)).value_or(Decimal{});
}

Decimal sum_decimal_texts(const std::vector<std::string>& texts) {
  Decimal total;
  for (const auto& text : texts) total += parse_decimal_or_zero(text);
  return total;
}

std::pair<Decimal, Decimal> sum_debit_credit(const std::vector<std::pair<std::string, std::string>>& rows) {
  Decimal debit;
  Decimal credit;
  for (const auto& [side, amount] : rows) {
    if (side == "Debit") {
      debit += parse_decimal_or_zero(amount);
    } else if (side == "Credit") {
      credit += parse_decimal_or_zero(amount);
    }
  }
  return {debit, credit};
}

// Cutting comes first, so with_scale only pads and its rounding never acts: 7.999 becomes 7.99,
// and 5 becomes 5.00.
Decimal truncated_amount(const Decimal& value) { return value.trunc_dp(2).with_scale(2); }

std::string truncated_amount_text(const Decimal& value) { return truncated_amount(value).to_string(); }

std::string format_mail_amount(const Decimal& amount) {
  const std::string plain = truncated_amount_text(amount);
  // A point is always found, because the amount has scale 2.
  const std::size_t point = plain.find('.');
  const bool negative = plain.front() == '-';
  // The sign is left out so that it does not count as a digit when grouping.
  const std::string whole = plain.substr(negative ? 1 : 0, point - (negative ? 1 : 0));
  std::string out = negative ? "-" : "";
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A separator goes in where a multiple of three digits remains: in "1234" at i = 1, giving
    // "1.234".
    if (i > 0 && (whole.size() - i) % 3 == 0) out += '.';
    out += whole[i];
  }
  return out + ',' + plain.substr(point + 1);
}

}  // namespace brevanto::core
