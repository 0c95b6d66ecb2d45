#pragma once
// The currency calculator: one amount from one currency into another with the stored rates,
// as of a date. It reads no setting: the default target is the fixed code "EUR".

#include <optional>
#include <string>
#include <string_view>

#include "core/decimal.h"
#include "storage/sqlite_storage.h"

namespace brevanto::currency {

struct Conversion {
  core::Decimal amount;
  core::Decimal rate;       // one unit of the source currency in the target currency
  core::Decimal converted;  // amount x rate

  friend bool operator==(const Conversion&, const Conversion&) = default;
};

// The same code (exact) converts at rate 1 without a lookup. A direct rate is used as stored
// with the exact product (one that does not read is refused, find_exchange_rate); a reverse
// rate that is not zero gives 1 / rate, and then rate and product are shown rounded to 6
// places (half to even). The date defaults to "9999-12-31", the latest rate.
// The amount is read in the written forms every road takes (Decimal::parse_wire) and kept as
// written: a calculation, not an amount of the books. Throws Validation "Invalid amount: " and
// core::decimal_reason for an amount that does not read, NotFound
// ("Exchange rate", "<from> -> <to>") without a usable rate, Storage when a lookup fails.
Conversion convert_amount(const storage::SqliteStorage& storage, std::string_view amount, const std::string& from,
                          const std::optional<std::string>& to, const std::optional<std::string>& date);
// "Invalid amount: " and the decimal reader's reason.
std::string amount_refusal(std::string_view amount);
// The same for an amount already read.
Conversion convert_amount(const storage::SqliteStorage& storage, const core::Decimal& amount, const std::string& from,
                          const std::optional<std::string>& to, const std::optional<std::string>& date);

}  // namespace brevanto::currency
