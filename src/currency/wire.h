#pragma once
// The wire forms of the currency list and the exchange-rate list rows.

#include <string_view>

#include "currency/currencies.h"
#include "currency/rates.h"
#include "json/record.h"

namespace brevanto::json {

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

}  // namespace brevanto::json
