#pragma once
// The installation-wide exchange rates. A row says what one unit of from_currency is worth in
// to_currency on and after its date. Rates belong to no company; codes are compared exactly as
// stored and dates as "%Y-%m-%d" text, which orders only dates written that way: a saved row
// therefore holds such a date and a positive decimal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "storage/sqlite_storage.h"

namespace brevanto::currency {

struct ExchangeRate {
  std::int64_t id = 0;
  std::string from_currency;
  std::string to_currency;
  std::string rate;  // the stored text, unchanged
  core::Date date;

  friend bool operator==(const ExchangeRate&, const ExchangeRate&) = default;
};

// The 100 newest rows, newest date first, then by from_currency; only rows of that
// from_currency when one is given (an empty text included).
std::vector<ExchangeRate> list_exchange_rates(const storage::SqliteStorage& storage,
                                              const std::optional<std::string>& from_currency);

// Stores the rate as sent, replacing the row of the same pair and date (which gets a new id).
// Refuses, before anything is written, a date that is not a day written "%Y-%m-%d"
// (core::is_written_date, four-digit years; Validation "error.date.invalid|field=date") or that
// lies outside the books' years (core::book_date), a rate that is not a plain decimal above zero
// ("12.50"; Validation "error.currency.rate_invalid|field=rate") and one whose reverse, 1 / rate
// to eight places, is zero (above 200000000; Validation
// "error.currency.rate_too_large|field=rate"), all answered with 422.
void save_exchange_rate(const storage::SqliteStorage& storage, const std::string& from_currency,
                        const std::string& to_currency, const std::string& rate, const std::string& date);
// The same on the caller's connection, inside its transaction.
void save_exchange_rate(storage::Connection& conn, const std::string& from_currency, const std::string& to_currency,
                        const std::string& rate, const std::string& date);

// Whether 1 / rate, to eight places half to even, is above zero: the value of the pair the
// other way round, which a rate above 200000000 cannot give.
bool reverse_holds(const core::Decimal& rate);

// The rate of the latest row of the pair dated on or before the date; nothing when there is
// none. A stored text that does not read as a decimal (a row written behind the server's back)
// is Validation "error.currency.rate_unreadable|currency=<from>&to=<to>&date=<the row's date>",
// never a rate: an amount converted at it would silently become zero.
std::optional<core::Decimal> find_exchange_rate(storage::Connection& conn, std::string_view from_currency,
                                                std::string_view to_currency, std::string_view date);

// The rate at which the system values an amount of from_currency in to_currency on the date:
// the direct pair when it has a row, else 1 divided by the reverse pair, rounded to 8 places
// (half to even). Never a rate of zero or below: such a row counts as no rate, as does a
// reverse row whose inverse is zero at eight places, and a direct
// row counts even when it is unusable, so a reverse row never stands in for a broken one.
// Nothing when there is no usable rate; a row that does not read is refused as by
// find_exchange_rate.
std::optional<core::Decimal> usable_rate(storage::Connection& conn, std::string_view from_currency,
                                         std::string_view to_currency, std::string_view date);

}  // namespace brevanto::currency
