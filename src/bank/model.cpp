#include "bank/model.h"

#include <algorithm>

#include "core/validation.h"

namespace brevanto::bank {

void set_statement_period(BankStatement& statement) {
  if (statement.entries.empty()) return;
  const auto [first, last] = std::minmax_element(statement.entries.begin(), statement.entries.end(),
                                                 [](const BankEntry& a, const BankEntry& b) { return a.date < b.date; });
  statement.from_date = first->date;
  statement.to_date = last->date;
}

std::optional<std::string> hold_to_currency_decimals(core::Decimal& amount, std::string_view currency, int decimals) {
  if (!core::has_book_decimals(amount, decimals)) {
    return "more decimals than " + std::string(currency) + " has (" + std::to_string(decimals) + ")";
  }
  // An amount beyond what the books take may not fit those places; the upload refuses it by its
  // field (core::require_amount_in_range).
  if (amount.abs() <= core::Decimal(core::kMaxAmount)) amount = amount.with_scale(decimals);
  return std::nullopt;
}

}  // namespace brevanto::bank
