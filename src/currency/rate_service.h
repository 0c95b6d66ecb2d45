#pragma once
// The public reference-rate service: the daily rates of the European Central Bank as JSON, no
// account or key. Two use cases store what it answers in the installation-wide tables:
//
//   fetch_exchange_rates   GET <base>/v1/latest?base=EUR&symbols=USD,GBP   (or /v1/<day>?...)
//                          and store, per listed currency, 1 / the service's quote as the rate
//                          of that currency in the base currency ("%.6f");
//   sync_currency_list     GET <base>/v1/currencies and add the codes not yet listed, inactive.
//
// Requests go through the server's HTTP client (net/http.h): a connect and a total time limit,
// a size cap on the answer, no redirect, https only, to the fixed address below, which nothing
// a user stores can change. What a request puts into the address is checked first, and each
// use case writes its rows in one database transaction after the answer is in: a failure
// stores nothing.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/date.h"
#include "storage/sqlite_storage.h"

namespace brevanto::currency {

inline constexpr std::string_view kRateServiceBaseUrl = "https://api.frankfurter.dev";
inline constexpr std::string_view kRateServiceHomeUrl = "https://frankfurter.dev";
inline constexpr std::string_view kRateProviderId = "frankfurter";

// Installation-level test setting, read from the process environment (or config.env): an
// address that replaces the service's and may be plain http, so that tests reach a local stub.
// Unset in production.
inline constexpr const char* kRateServiceBaseUrlOverrideVariable = "BREVANTO_RATES_BASE_URL_OVERRIDE";

struct RateServiceOptions {
  std::optional<std::string> base_url_override;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{10'000};
  std::size_t max_answer_bytes = 1024 * 1024;
};

// The defaults, with the test address when the variable is set and not empty.
RateServiceOptions rate_service_options_from_env();

struct FetchRatesRequest {
  std::string provider{kRateProviderId};
  std::string base = "EUR";
  std::string date = "latest";  // or a day, "%Y-%m-%d"
  std::string currencies = "USD,GBP,CHF,SEK,DKK,NOK,PLN,CZK,JPY,CNY";
};

struct FetchedRates {
  core::Date date;  // the date the rows were stored under
  std::int64_t rates_saved = 0;
};

// Asks for the rates of the day and stores them under the date the answer names, else the
// day asked for ("latest": today's local date). A quote that is not above zero, or whose
// inverse is zero at six places, is skipped.
// Throws DomainError:
//   Validation "Unknown provider: <p>. Available: frankfurter", "Invalid date: <d>" (neither
//     "latest" nor a "%Y-%m-%d" day) or "Invalid currency code: <c>" (base or a listed code not
//     three letters A to Z): nothing is asked;
//   Import "Could not fetch rates: ..."           the request failed or timed out;
//   Import "Provider returned error <code> <reason>: <address>"   a status outside 2xx;
//   Import "Could not read response: ..."         the answer is larger than the cap;
//   Import "Invalid JSON: ..."                    the answer is not JSON;
//   Import "Invalid date in reply: <d>"           the date to store under is no day;
//   Storage                                       a statement failed.
FetchedRates fetch_exchange_rates(const storage::SqliteStorage& storage, const FetchRatesRequest& request,
                                  const RateServiceOptions& options);

struct SyncedCurrencies {
  std::int64_t total_available = 0;  // codes in the service's list
  std::int64_t added = 0;            // rows inserted
};

// Adds every code of the service's list that the table lacks, inactive, with the code as its
// symbol and 2 decimals; listed codes stay as they are. Throws Import "Could not fetch
// currencies: ...", "Provider returned error ...", "Could not read response: ...", "Invalid
// JSON: ..." (not an object whose values are all texts), or Storage.
SyncedCurrencies sync_currency_list(const storage::SqliteStorage& storage, const RateServiceOptions& options);

}  // namespace brevanto::currency
