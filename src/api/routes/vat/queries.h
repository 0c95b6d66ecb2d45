/*
 * Pairs each query struct with a QueryRecord specialization whose members table ties its fields to
 * the keys of the query string. The handlers then fill a struct with query<T>(ctx). A new field
 * needs its entry in the table as well as in the struct. The specializations stand in
 * brevanto::json because a template is specialized in a namespace that encloses it.
 */
#pragma once
// Query strings of the VAT group that no other group reads.

#include <cstdint>
#include <string>

#include "core/date.h"

#include "json/shared_queries.h"
#include "vat/wire.h"

namespace brevanto::api {

struct VatRatesQuery {
  json::OptText company_id;
  json::OptText vat_code_id;  // present, even empty: only that code's periods
};

struct EffectiveRateQuery {
  json::OptText company_id;
  std::string vat_code_id;
  core::Date date;
};

struct IcpQuery {
  std::int32_t year = 0;
  std::uint8_t quarter = 0;  // 0 to 255 read here; the listing refuses what lies outside 1 to 4
  json::OptText company_id;
};

struct ReturnStatusQuery {
  json::OptText company_id;
  std::int32_t fiscal_year = 0;
  // Kept as plain text, so a type outside vat::PeriodType can still reach the handler.
  std::string period_type;
  std::int64_t period_number = 0;
};

}  // namespace brevanto::api

namespace brevanto::json {

template <>
struct QueryRecord<api::VatRatesQuery> {
  using T = api::VatRatesQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::vat_code_id>("vat_code_id"),
  };
};

template <>
struct QueryRecord<api::EffectiveRateQuery> {
  using T = api::EffectiveRateQuery;
  // The date has its own field maker, since it fills a core::Date rather than text or a number.
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::vat_code_id>("vat_code_id"),
      date_query_field<&T::date>("date"),
  };
};

template <>
struct QueryRecord<api::IcpQuery> {
  using T = api::IcpQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::year>("year"),
      query_field<&T::quarter>("quarter"),
      query_field<&T::company_id>("company_id"),
  };
};

template <>
struct QueryRecord<api::ReturnStatusQuery> {
  using T = api::ReturnStatusQuery;
  // documented_as links period_type to vat::PeriodType, while the field it fills stays a
  // std::string.
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::fiscal_year>("fiscal_year"),
      documented_as<vat::PeriodType>(query_field<&T::period_type>("period_type")),
      query_field<&T::period_number>("period_number"),
  };
};

}  // namespace brevanto::json
