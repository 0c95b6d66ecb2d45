#include "currency/base_currency.h"

#include <algorithm>

#include "core/error.h"
#include "currency/rates.h"

namespace brevanto::currency {
namespace {

// A code from a request body must not add parameters of its own to the message key.
std::string key_value(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '|' || c == '&' || c == '='; }, ' ');
  return text;
}

core::DomainError rate_not_found(const std::string& currency, const std::string& date) {
  return core::DomainError::validation("error.currency.rate_not_found|currency=" + key_value(currency) +
                                       "&date=" + date);
}

// The stored rate of the foreign currency into the base currency on the date.
core::Decimal stored_rate(const storage::SqliteStorage& storage, const std::string& foreign,
                          const std::string& base, const std::string& date) {
  auto conn = storage.acquire();
  if (const auto direct = find_exchange_rate(*conn, foreign, base, date)) {
    // A direct row decides, usable or not: a reverse row never stands in for a broken one.
    if (!direct->is_positive()) throw rate_not_found(foreign, date);
    return *direct;
  }
  const auto reverse = find_exchange_rate(*conn, base, foreign, date);
  if (!reverse || !reverse->is_positive()) throw rate_not_found(foreign, date);
  return (core::Decimal(1) / *reverse).round_dp(8);
}

}  // namespace

std::string base_currency(const storage::SqliteStorage& storage) {
  return storage::get_setting(storage, "default", "base_currency", "EUR");
}

void convert_to_base_currency(const storage::SqliteStorage& storage, core::Transaction& tx) {
  const std::string base = base_currency(storage);
  if (!tx.currency || tx.currency->empty() || *tx.currency == base) {
    tx.currency.reset();
    tx.exchange_rate.reset();
    for (core::TransactionLine& line : tx.lines) line.base_amount.reset();
    return;
  }
  const std::string& foreign = *tx.currency;
  if (tx.exchange_rate && !tx.exchange_rate->is_positive()) {
    throw core::DomainError::validation("error.currency.invalid_rate|currency=" + foreign);
  }
  const core::Decimal rate = tx.exchange_rate ? *tx.exchange_rate : stored_rate(storage, foreign, base, tx.date.to_string());
  tx.exchange_rate = rate;
  for (core::TransactionLine& line : tx.lines) {
    if (line.base_amount) continue;
    const auto product = core::Decimal::checked_mul(line.amount, rate);
    if (!product) {
      throw core::DomainError::validation("Line " + std::to_string(line.line_nr) + " amount " +
                                          line.amount.to_string() + " is too large to convert");
    }
    line.base_amount = product->round_dp(2);
  }
}

}  // namespace brevanto::currency
