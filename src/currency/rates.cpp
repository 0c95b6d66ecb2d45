/*
 * Stores and looks up rates in exchange_rates. Saving checks the date and the rate but writes the
 * rate's original text; lookups parse that text back into a decimal. usable_rate calls
 * find_exchange_rate for the direct pair first and for the swapped pair only when the direct one
 * has no row. Both saving and inverting go through reverse_holds, so they agree on which rates can
 * be turned round.
 */
#include "currency/rates.h"

#include "core/date.h"
#include "core/error.h"
#include "core/message_key.h"
#include "core/validation.h"
#include "storage/row_readers.h"

namespace brevanto::currency {
namespace {

constexpr std::string_view kListRates =
    "SELECT id, from_currency, to_currency, rate, date FROM exchange_rates "
    "ORDER BY date DESC, from_currency LIMIT 100";
constexpr std::string_view kListRatesFrom =
    "SELECT id, from_currency, to_currency, rate, date FROM exchange_rates "
    "WHERE from_currency = ?1 ORDER BY date DESC, from_currency LIMIT 100";

// OR REPLACE acts on a conflict with a unique key, so replacing depends on the table keeping the
// pair and date unique; otherwise a second row would be added.
constexpr std::string_view kSaveRate =
    "INSERT OR REPLACE INTO exchange_rates (from_currency, to_currency, rate, date) VALUES (?1, ?2, ?3, ?4)";

// With rows dated 2024-01-01 and 2024-03-01, a lookup for 2024-02-15 takes the January rate.
constexpr std::string_view kFindRate =
    "SELECT rate, date FROM exchange_rates WHERE from_currency = ?1 AND to_currency = ?2 AND date <= ?3 "
    "ORDER BY date DESC LIMIT 1";

}  // namespace

std::vector<ExchangeRate> list_exchange_rates(const storage::SqliteStorage& storage,
                                              const std::optional<std::string>& from_currency) {
  std::vector<ExchangeRate> rates;
  const auto on_row = [&](const storage::Row& row) {
    rates.push_back({row.integer("id"), row.text("from_currency"), row.text("to_currency"), row.text("rate"),
                     storage::stored_date(row, "date")});
  };
  auto conn = storage.acquire();
  if (from_currency) {
    storage::query(*conn, kListRatesFrom, on_row, *from_currency);
  } else {
    storage::query(*conn, kListRates, on_row);
  }
  return rates;
}

void save_exchange_rate(const storage::SqliteStorage& storage, const std::string& from_currency,
                        const std::string& to_currency, const std::string& rate, const std::string& date) {
  // The acquired connection is a temporary that lives to the end of this statement, so it is held
  // for the whole write.
  save_exchange_rate(*storage.acquire(), from_currency, to_currency, rate, date);
}

void save_exchange_rate(storage::Connection& conn, const std::string& from_currency, const std::string& to_currency,
                        const std::string& rate, const std::string& date) {
  // Kept as sent and compared as text: only in the form Date::to_string writes, and in the
  // books' years as every date a request gives.
  if (!core::is_written_date(date)) throw core::DomainError::validation("error.date.invalid|field=date");
  core::book_date(date, "date");
  const auto value = core::Decimal::try_parse(rate);
  // Zero must be refused here, before reverse_holds divides by the rate.
  if (!value || !value->is_positive()) throw core::DomainError::validation("error.currency.rate_invalid|field=rate");
  // The row also values the other way round, at 1 / rate to eight places: one that holds
  // nothing there would value every amount at zero.
  if (!reverse_holds(*value)) throw core::DomainError::validation("error.currency.rate_too_large|field=rate");
  storage::execute(conn, kSaveRate, from_currency, to_currency, rate, date);
}

// 100000000 gives 0.00000001 and holds; 400000000 gives 0.0000000025, which rounds to zero. The
// rate must not be zero, since it is the divisor.
bool reverse_holds(const core::Decimal& rate) { return (core::Decimal(1) / rate).round_dp(8).is_positive(); }

std::optional<core::Decimal> find_exchange_rate(storage::Connection& conn, std::string_view from_currency,
                                                std::string_view to_currency, std::string_view date) {
  std::optional<core::Decimal> rate;
  storage::query(
      conn, kFindRate,
      [&](const storage::Row& row) {
        // The query yields at most one row, and one that does not parse throws, so an empty result
        // means that no row matched.
        rate = core::Decimal::try_parse(row.opt_text("rate").value_or(""));
        if (!rate) {
          throw core::DomainError::validation(
              "error.currency.rate_unreadable|currency=" + core::key_param_value(from_currency) +
              "&to=" + core::key_param_value(to_currency) + "&date=" + core::key_param_value(row.text("date")));
        }
      },
      from_currency, to_currency, date);
  return rate;
}

std::optional<core::Decimal> usable_rate(storage::Connection& conn, std::string_view from_currency,
                                         std::string_view to_currency, std::string_view date) {
  if (const auto direct = find_exchange_rate(conn, from_currency, to_currency, date)) {
    if (!direct->is_positive()) return std::nullopt;
    return direct;
  }
  const auto reverse = find_exchange_rate(conn, to_currency, from_currency, date);
  // The sign is tested first because the next check divides by this rate.
  if (!reverse || !reverse->is_positive()) return std::nullopt;
  if (!reverse_holds(*reverse)) return std::nullopt;  // a row saved before such rates were refused
  // A reverse rate of 1.25 gives 0.8, and one of 3 gives 0.33333333.
  return (core::Decimal(1) / *reverse).round_dp(8);
}

}  // namespace brevanto::currency
