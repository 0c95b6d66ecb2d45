#pragma once
// The installation-wide list of currencies (code, name, symbol, decimal places, active flag).
// It belongs to no company, and nothing refers to it by key: rates and bookings hold codes as
// plain text, so deleting a code that is still used is allowed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::currency {

struct Currency {
  std::string code;
  std::string name;
  std::string symbol;
  std::int64_t decimals = 2;
  bool active = true;

  friend bool operator==(const Currency&, const Currency&) = default;
};

// Every currency, inactive ones too, by code.
std::vector<Currency> list_currencies(const storage::SqliteStorage& storage);

// Stores the whole row under the code trimmed of white space and upper-cased, which must then
// be exactly 3 bytes (else Validation "error.currency.invalid_code"); members left out take
// their defaults ("" symbol, 2 decimals, active). Returns the stored code.
std::string save_currency(const storage::SqliteStorage& storage, const std::string& code, const std::string& name,
                          const std::optional<std::string>& symbol, const std::optional<std::int32_t>& decimals,
                          const std::optional<bool>& active);

// Deletes the code exactly as given; "EUR" is refused (Validation
// "error.currency.cannot_delete_base"), an unknown code with NotFound "Currency".
void delete_currency(const storage::SqliteStorage& storage, const std::string& code);

// Sets the flag of the code exactly as given; an unknown code changes nothing.
void toggle_currency(const storage::SqliteStorage& storage, const std::string& code, bool active);

// Adds the code as given, inactive, with the code as its symbol and 2 decimals, unless the
// code is listed already (then its row stays as it is). Whether a row was added.
bool add_currency_if_missing(storage::Connection& conn, const std::string& code, const std::string& name);

}  // namespace brevanto::currency
