#pragma once
// The query string shared by the statement reports, and the frame they all apply to it
// before reading anything: the company and the fiscal year.

#include <cstdint>
#include <optional>
#include <string>

#include "api/router.h"
#include "core/date.h"
#include "json/query.h"
#include "json/shared_queries.h"

namespace brevanto::api {

struct ReportQuery {
  json::OptText company_id;
  std::optional<std::int32_t> fiscal_year;
  std::optional<core::Date> date;
  std::optional<core::Date> from;
  std::optional<core::Date> to;
};

// The query string of the monthly trend.
struct MonthlyTrendQuery {
  json::OptText company_id;
  std::optional<std::int32_t> fiscal_year;
  json::OptText kind;
};

// The texts of the trend's kind, for the reference; any other gives no series.
enum class TrendKind { Revenue, Expense, Both };

// The query string of the year comparison.
struct ComparisonQuery {
  json::OptText company_id;
  std::optional<std::int32_t> year1;
  std::optional<std::int32_t> year2;
};

// The query string of the liquidity forecast.
struct LiquidityForecastQuery {
  json::OptText company_id;
  std::optional<std::uint32_t> weeks;
  std::optional<std::int64_t> payment_days;
};

// The calendar year of the date; 2025 should it not fit a 32-bit year.
std::int32_t year_of(core::Date date);
// The query's fiscal_year, else the current calendar year by the local clock.
std::int32_t report_year(const ReportQuery& query);

}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct JsonEnum<api::TrendKind> {
  static constexpr std::string_view texts[] = {"revenue", "expense", "both"};
};

template <>
struct QueryRecord<api::ReportQuery> {
  using T = api::ReportQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"), query_field<&T::fiscal_year>("fiscal_year"),
      date_query_field<&T::date>("date"),        date_query_field<&T::from>("from"),
      date_query_field<&T::to>("to"),
  };
};

template <>
struct QueryRecord<api::MonthlyTrendQuery> {
  using T = api::MonthlyTrendQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::fiscal_year>("fiscal_year"),
      documented_as<api::TrendKind>(query_field<&T::kind>("kind")),
  };
};

template <>
struct QueryRecord<api::ComparisonQuery> {
  using T = api::ComparisonQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::year1>("year1"),
      query_field<&T::year2>("year2"),
  };
};

template <>
struct QueryRecord<api::LiquidityForecastQuery> {
  using T = api::LiquidityForecastQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::weeks>("weeks"),
      query_field<&T::payment_days>("payment_days"),
  };
};
}  // namespace brevanto::json
