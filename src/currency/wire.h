#pragma once
// The wire forms of the currency routes: the currency list and the exchange-rate list rows,
// the calculator's conversion, and the replies of the writes and of the reference-rate service.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "currency/convert.h"
#include "currency/currencies.h"
#include "currency/rate_service.h"
#include "currency/rates.h"
#include "json/record.h"
#include "json/shared_replies.h"

namespace brevanto::currency {

// The providers the rates are fetched from, by their ids.
enum class RateProviderId { Frankfurter };

using ExchangeRateList = json::Items<ExchangeRate, "ExchangeRateList">;  // GET /rates
using CurrencyList = json::Items<Currency, "CurrencyList">;              // GET /currencies

// POST /fetch: {"status":"fetched", ...} with the rates stored.
struct RatesFetched {
  std::string provider;
  core::Date date;  // the date the rows were stored under
  std::int64_t rates_saved = 0;
};

// GET /providers: the services the rates can be fetched from, none of which needs a key.
struct RateProvider {
  std::string id;
  std::string name;
  std::string description;
  std::string url;
};
struct RateProviderList {
  std::vector<RateProvider> providers;
};

struct CurrencySaved {  // POST /currencies: the code as stored
  std::string code;
};

struct CurrencyToggled {  // POST /currencies/toggle
  std::string code;
  bool active = false;
};

}  // namespace brevanto::currency

namespace brevanto::json {

template <>
struct JsonEnum<currency::RateProviderId> {
  static constexpr std::string_view texts[] = {currency::kRateProviderId};
};

template <>
struct JsonRecord<currency::Currency> {
  using T = currency::Currency;
  static constexpr std::string_view name = "Currency";
  static constexpr MemberDesc members[] = {
      field<&T::code>("code"),         field<&T::name>("name"),     field<&T::symbol>("symbol"),
      field<&T::decimals>("decimals"), field<&T::active>("active"),
  };
};

template <>
struct JsonRecord<currency::ExchangeRate> {
  using T = currency::ExchangeRate;
  static constexpr std::string_view name = "ExchangeRate";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),     field<&T::from_currency>("from_currency"), field<&T::to_currency>("to_currency"),
      field<&T::rate>("rate"), field<&T::date>("date"),
  };
};

template <>
struct JsonRecord<currency::Conversion> {
  using T = currency::Conversion;
  static constexpr std::string_view name = "Conversion";
  static constexpr MemberDesc members[] = {
      written<&T::amount>("amount"),
      written<&T::rate>("rate"),
      written<&T::converted>("converted"),
  };
};

template <>
struct JsonRecord<currency::RatesFetched> {
  using T = currency::RatesFetched;
  static constexpr std::string_view name = "RatesFetched";
  static constexpr MemberDesc members[] = {
      constant<"fetched">("status"),
      written<&T::provider>("provider"),
      constant<"European Central Bank (ECB)">("source"),
      written<&T::date>("date"),
      written<&T::rates_saved>("rates_saved"),
  };
};

template <>
struct JsonRecord<currency::RateProvider> {
  using T = currency::RateProvider;
  static constexpr std::string_view name = "RateProvider";
  static constexpr MemberDesc members[] = {
      documented_as<currency::RateProviderId>(written<&T::id>("id")),
      written<&T::name>("name"),
      written<&T::description>("description"),
      written<&T::url>("url"),
      constant_flag<false>("requires_key"),
  };
};

template <>
struct JsonRecord<currency::RateProviderList> {
  using T = currency::RateProviderList;
  static constexpr std::string_view name = "RateProviderList";
  static constexpr MemberDesc members[] = {written<&T::providers>("providers")};
};

template <>
struct JsonRecord<currency::CurrencySaved> {
  using T = currency::CurrencySaved;
  static constexpr std::string_view name = "CurrencySaved";
  static constexpr MemberDesc members[] = {constant<"saved">("status"), written<&T::code>("code")};
};

template <>
struct JsonRecord<currency::SyncedCurrencies> {
  using T = currency::SyncedCurrencies;
  static constexpr std::string_view name = "SyncedCurrencies";
  static constexpr MemberDesc members[] = {
      constant<"synced">("status"),
      written<&T::total_available>("total_available"),
      written<&T::added>("added"),
  };
};

template <>
struct JsonRecord<currency::CurrencyToggled> {
  using T = currency::CurrencyToggled;
  static constexpr std::string_view name = "CurrencyToggled";
  static constexpr MemberDesc members[] = {
      constant<"updated">("status"),
      written<&T::code>("code"),
      written<&T::active>("active"),
  };
};

}  // namespace brevanto::json
