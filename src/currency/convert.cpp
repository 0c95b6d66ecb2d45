/*
 * Works out a conversion from stored rates without writing anything. The text overload parses the
 * amount and hands it to the decimal overload, which tries equal codes, then the direct pair, then
 * the inverse of the reverse pair. Both lookups share one connection.
 */
#include "currency/convert.h"

#include "core/error.h"
#include "core/validation.h"
#include "currency/rates.h"

namespace brevanto::currency {
namespace {

// An overflowing product comes back empty from checked_mul and becomes a validation error here, on
// the direct and the reverse path alike.
core::Decimal product(const core::Decimal& amount, const core::Decimal& rate) {
  if (auto result = core::Decimal::checked_mul(amount, rate)) return *result;
  throw core::DomainError::validation("Converted amount is out of range");
}

}  // namespace

std::string amount_refusal(std::string_view amount) { return "Invalid amount: " + core::decimal_reason(amount); }

Conversion convert_amount(const storage::SqliteStorage& storage, std::string_view amount_text,
                          const std::string& from, const std::optional<std::string>& to,
                          const std::optional<std::string>& date) {
  const std::optional<core::Decimal> parsed = core::Decimal::parse_wire(amount_text);
  if (!parsed) throw core::DomainError::validation(amount_refusal(amount_text));
  return convert_amount(storage, *parsed, from, to, date);
}

Conversion convert_amount(const storage::SqliteStorage& storage, const core::Decimal& amount, const std::string& from,
                          const std::optional<std::string>& to, const std::optional<std::string>& date) {
  const std::string target = to.value_or("EUR");
  const std::string on = date.value_or("9999-12-31");
  if (from == target) return {amount, core::Decimal(1), amount};

  auto conn = storage.acquire();
  if (const auto direct = find_exchange_rate(*conn, from, target, on)) {
    return {amount, *direct, product(amount, *direct)};
  }
  const auto reverse = find_exchange_rate(*conn, target, from, on);
  // The zero test has to come before the division below.
  if (!reverse || reverse->is_zero()) throw core::DomainError::not_found("Exchange rate", from + " -> " + target);
  const core::Decimal rate = core::Decimal(1) / *reverse;
  // The product uses the unrounded rate: with a reverse rate of 3, 300 converts to 100, while the
  // displayed 0.333333 would give 99.9999.
  return {amount, rate.round_dp(6), product(amount, rate).round_dp(6)};
}

}  // namespace brevanto::currency
