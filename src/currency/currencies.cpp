/*
 * Maintains the currencies table through one fixed SQL statement per operation. Listing, saving,
 * deleting and toggling acquire their own connection, while adding a missing code runs on the
 * caller's, so that sync_currency_list can group many inserts into one transaction. Saving
 * overwrites an existing row; adding leaves it alone.
 */
#include "currency/currencies.h"

#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::currency {
namespace {

constexpr std::string_view kListCurrencies = "SELECT code, name, symbol, decimals, active FROM currencies ORDER BY code";

// REPLACE swaps out the whole row, so saving an inactive currency without passing active makes it
// active again.
constexpr std::string_view kSaveCurrency =
    "INSERT OR REPLACE INTO currencies (code, name, symbol, decimals, active) VALUES (?1, ?2, ?3, ?4, ?5)";

constexpr std::string_view kDeleteCurrency = "DELETE FROM currencies WHERE code = ?1";

constexpr std::string_view kToggleCurrency = "UPDATE currencies SET active = ?1 WHERE code = ?2";

// The code is bound once and fills both code and symbol through ?1.
constexpr std::string_view kAddMissingCurrency =
    "INSERT OR IGNORE INTO currencies (code, name, symbol, decimals, active) VALUES (?1, ?2, ?1, 2, 0)";

}  // namespace

std::vector<Currency> list_currencies(const storage::SqliteStorage& storage) {
  std::vector<Currency> currencies;
  auto conn = storage.acquire();
  storage::query(*conn, kListCurrencies, [&](const storage::Row& row) {
    currencies.push_back({row.text("code"), row.text("name"), row.text("symbol"), row.integer("decimals"),
                          row.integer("active") != 0});
  });
  return currencies;
}

std::string save_currency(const storage::SqliteStorage& storage, const std::string& code, const std::string& name,
                          const std::optional<std::string>& symbol, const std::optional<std::int32_t>& decimals,
                          const std::optional<bool>& active) {
  // Normalising comes before the length check, so " usd " is accepted and stored as "USD".
  std::string normalised = core::to_upper(core::trim(code));
  if (normalised.size() != 3) throw core::DomainError::validation("error.currency.invalid_code");
  storage::execute(*storage.acquire(), kSaveCurrency, normalised, name, symbol.value_or(""), decimals.value_or(2),
                   active.value_or(true));
  return normalised;
}

void delete_currency(const storage::SqliteStorage& storage, const std::string& code) {
  if (code == "EUR") throw core::DomainError::validation("error.currency.cannot_delete_base");
  // The connection is kept in a variable because changes() must be asked of the one that ran the
  // DELETE; zero rows means the code was not listed.
  auto conn = storage.acquire();
  storage::execute(*conn, kDeleteCurrency, code);
  if (conn->changes() == 0) throw core::DomainError::not_found("Currency", code);
}

void toggle_currency(const storage::SqliteStorage& storage, const std::string& code, bool active) {
  storage::execute(*storage.acquire(), kToggleCurrency, active, code);
}

bool add_currency_if_missing(storage::Connection& conn, const std::string& code, const std::string& name) {
  storage::execute(conn, kAddMissingCurrency, code, name);
  // An ignored insert changes no row, so zero here means that the code already existed.
  return conn.changes() > 0;
}

}  // namespace brevanto::currency
