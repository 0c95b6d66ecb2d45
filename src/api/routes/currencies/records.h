/*
 * Ties plain request structs to the names their members carry in a JSON body or a query string. A
 * handler asks json_body or query for a struct, and the JsonRecord or QueryRecord specialisation
 * of that type lists the members to fill. A member added to a struct therefore needs its entry in
 * the table below as well.
 */
#pragma once
// The query and body records of the currency list and the revaluation, which their routes name.

#include <cstdint>
#include <optional>
#include <string>

#include "json/query.h"
#include "json/ranges.h"
#include "json/record.h"

namespace brevanto::api {

struct SaveCurrencyBody {
  std::string code;
  std::string name;
  // The optional members keep "not sent" apart from a sent value and reach currency::save_currency
  // that way, so no default is chosen here.
  std::optional<std::string> symbol;
  std::optional<std::int32_t> decimals;
  std::optional<bool> active;
};

struct ToggleCurrencyBody {
  std::string code;
  bool active = false;
};

struct CurrencyCodeQuery {
  std::optional<std::string> code;
};

// The company is the request's, as the frame read and checked it from company_id.
struct RevalueQuery {
  std::int32_t year = 0;
  // Described below as a calendar month, but the type itself holds 0 to 255 and sets no bound of 1
  // to 12.
  std::uint8_t period = 0;
  // Stays text. When it is absent, the revaluation handlers derive a day from year and period.
  std::optional<std::string> as_of;
};

}  // namespace brevanto::api

namespace brevanto::json {

template <>
struct JsonRecord<api::SaveCurrencyBody> {
  using T = api::SaveCurrencyBody;
  static constexpr std::string_view name = "SaveCurrencyBody";
  static constexpr MemberDesc members[] = {
      field<&T::code>("code"),         field<&T::name>("name"),     field<&T::symbol>("symbol"),
      field<&T::decimals>("decimals"), field<&T::active>("active"),
  };
};

template <>
struct JsonRecord<api::ToggleCurrencyBody> {
  using T = api::ToggleCurrencyBody;
  static constexpr std::string_view name = "ToggleCurrencyBody";
  static constexpr MemberDesc members[] = {field<&T::code>("code"), field<&T::active>("active")};
};

template <>
struct QueryRecord<api::CurrencyCodeQuery> {
  using T = api::CurrencyCodeQuery;
  static constexpr QueryMember members[] = {query_field<&T::code>("code")};
};

template <>
struct QueryRecord<api::RevalueQuery> {
  using T = api::RevalueQuery;
  static constexpr QueryMember members[] = {
      documented_as<BookYear>(query_field<&T::year>("year")),
      documented_as<CalendarMonth>(query_field<&T::period>("period")),
      documented_as<core::Date>(query_field<&T::as_of>("as_of")),
  };
};

}  // namespace brevanto::json
