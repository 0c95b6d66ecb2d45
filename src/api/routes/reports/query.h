#pragma once
// The query string shared by the statement reports, and the frame they all apply to it
// before reading anything: the company and the fiscal year.

#include <cstdint>
#include <optional>
#include <string>

#include "api/router.h"
#include "json/query.h"
#include "json/shared_queries.h"

namespace brevanto::api {

struct ReportQuery {
  json::OptText company_id;
  std::optional<std::int32_t> fiscal_year;
  json::OptText date;
  json::OptText from;
  json::OptText to;
};

// The query's fiscal_year, else the current calendar year by the local clock.
std::int32_t report_year(const ReportQuery& query);

}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct QueryRecord<api::ReportQuery> {
  using T = api::ReportQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"), query_field<&T::fiscal_year>("fiscal_year"),
      query_field<&T::date>("date"),             query_field<&T::from>("from"),
      query_field<&T::to>("to"),
  };
};
}  // namespace brevanto::json
