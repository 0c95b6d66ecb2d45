#pragma once
// The query of the annual report's data set and its PDF (GET /annual-report/generate and /pdf).

#include <cstdint>
#include <optional>
#include <string>

#include "json/query.h"

namespace brevanto::annual_report {

// Absent flags count as false; the company is the request's own, admitted by the
// authentication layer.
struct AnnualReportQuery {
  std::optional<std::string> company_id;
  std::int32_t fiscal_year = 0;
  std::optional<bool> post_result_destination;
  std::optional<bool> exclude_result_accounts;
};

}  // namespace brevanto::annual_report

namespace brevanto::json {

template <>
struct QueryRecord<annual_report::AnnualReportQuery> {
  using T = annual_report::AnnualReportQuery;
  static constexpr QueryMember members[] = {query_field<&T::fiscal_year>("fiscal_year"),
                                            query_field<&T::company_id>("company_id"),
                                            query_field<&T::post_result_destination>("post_result_destination"),
                                            query_field<&T::exclude_result_accounts>("exclude_result_accounts")};
};

}  // namespace brevanto::json
