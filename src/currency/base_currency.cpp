#include "currency/base_currency.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/message_key.h"
#include "core/validation.h"
#include "currency/rates.h"

namespace brevanto::currency {
namespace {

constexpr std::string_view kCurrencyDecimals = "SELECT decimals FROM currencies WHERE code = ?1";

core::DomainError rate_not_found(const std::string& currency, const std::string& date) {
  return core::DomainError::validation("error.currency.rate_not_found|currency=" + core::key_param_value(currency) +
                                       "&date=" + date);
}

// The stored rate of the foreign currency into the base currency on the date.
core::Decimal stored_rate(const storage::SqliteStorage& storage, const std::string& foreign,
                          const std::string& base, const std::string& date) {
  const auto rate = usable_rate(*storage.acquire(), foreign, base, date);
  if (!rate) throw rate_not_found(foreign, date);
  return *rate;
}

// (debit total, credit total) of the lines, each counted by its base amount where it has one
// (as the reports add them) or by its amount.
std::pair<core::Decimal, core::Decimal> totals(const core::Transaction& tx, bool base) {
  core::Decimal debit;
  core::Decimal credit;
  for (const core::TransactionLine& line : tx.lines) {
    const core::Decimal& value = base ? line.base_amount.value_or(line.amount) : line.amount;
    (line.debit_credit == core::DebitCredit::Debit ? debit : credit) += value;
  }
  return {debit, credit};
}

// Lines rounded to the cent one by one can leave the base debits a cent or so away from the
// base credits, and the reports would no longer balance; so can a base amount sent beside
// computed ones (an invoice's VAT as its file states it in euros). The leftover goes on the
// largest computed base amount of the short side (ties: the lowest line number); base amounts
// sent with the booking that leave no computed line there to take it are refused. A booking
// whose amounts themselves do not balance is left to the booking's own check, which names
// those totals.
void balance_base_amounts(core::Transaction& tx, const std::vector<bool>& computed) {
  const auto [debit, credit] = totals(tx, false);
  if (debit != credit) return;
  const auto [base_debit, base_credit] = totals(tx, true);
  if (base_debit == base_credit) return;
  const core::DebitCredit short_side = base_debit < base_credit ? core::DebitCredit::Debit : core::DebitCredit::Credit;
  core::TransactionLine* target = nullptr;
  for (std::size_t i = 0; i < tx.lines.size(); ++i) {
    core::TransactionLine& line = tx.lines[i];
    if (line.debit_credit != short_side || !computed[i]) continue;
    if (target == nullptr || *line.base_amount > *target->base_amount ||
        (*line.base_amount == *target->base_amount && line.line_nr < target->line_nr)) {
      target = &line;
    }
  }
  if (target == nullptr) throw core::DomainError::not_balanced(base_debit, base_credit);
  *target->base_amount += (base_debit - base_credit).abs();
}

}  // namespace

int amount_decimals(const storage::SqliteStorage& storage, const std::string& currency) {
  std::int64_t decimals = core::kBookDecimals;
  storage::query(
      *storage.acquire(), kCurrencyDecimals, [&](const storage::Row& row) { decimals = row.integer_at(0); },
      currency);
  return static_cast<int>(std::clamp<std::int64_t>(decimals, 0, core::kBookDecimals));
}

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
  const int decimals = amount_decimals(storage, foreign);
  for (std::size_t i = 0; i < tx.lines.size(); ++i) {
    core::Decimal& amount = tx.lines[i].amount;
    amount = core::book_amount_in_decimals(amount, "lines[" + std::to_string(i) + "].amount", decimals);
  }
  const std::string date = tx.date.to_string();
  const core::Decimal rate = tx.exchange_rate ? *tx.exchange_rate : stored_rate(storage, foreign, base, date);
  tx.exchange_rate = rate;
  std::vector<bool> computed(tx.lines.size(), false);
  for (std::size_t i = 0; i < tx.lines.size(); ++i) {
    core::TransactionLine& line = tx.lines[i];
    if (line.base_amount) continue;
    computed[i] = true;
    const auto product = core::Decimal::checked_mul(line.amount, rate);
    if (!product) {
      throw core::DomainError::validation("Line " + std::to_string(line.line_nr) + " amount " +
                                          line.amount.to_string() + " is too large to convert");
    }
    line.base_amount = product->round_dp(2);
  }
  // A booking worth nothing in the books would vanish from every total.
  const auto [base_debit, base_credit] = totals(tx, true);
  const auto [debit, credit] = totals(tx, false);
  if (base_debit.is_zero() && base_credit.is_zero() && !(debit.is_zero() && credit.is_zero())) {
    throw core::DomainError::validation("error.currency.converts_to_zero|currency=" + core::key_param_value(foreign) +
                                        "&date=" + date);
  }
  balance_base_amounts(tx, computed);
}

}  // namespace brevanto::currency
