#pragma once
// The year-end request inputs: the close's query string and the checklist step's body.
// Include only where they are read.

#include <optional>
#include <string>
#include <string_view>

#include "json/query.h"
#include "json/record.h"

namespace brevanto::yearend {

struct CloseYearQuery {  // POST /yearend/:year/close
  std::optional<std::string> company_id;
  std::optional<std::string> result_account_id;
  std::optional<std::string> capital_account_id;
  bool skip_opening_balance = false;  // only "true" or "false"
};

struct ChecklistStepBody {  // PUT /yearend/:year/checklist/:step_key
  std::optional<std::string> company_id;
  std::optional<bool> completed;
  std::optional<bool> marked_na;
  std::optional<std::string> notes;
};

}  // namespace brevanto::yearend

namespace brevanto::json {

template <>
struct QueryRecord<yearend::CloseYearQuery> {
  using T = yearend::CloseYearQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::result_account_id>("result_account_id"),
      query_field<&T::capital_account_id>("capital_account_id"),
      query_field<&T::skip_opening_balance>("skip_opening_balance", kDefaulted),
  };
};

template <>
struct JsonRecord<yearend::ChecklistStepBody> {
  using T = yearend::ChecklistStepBody;
  static constexpr std::string_view name = "ChecklistStepBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::completed>("completed"),
      field<&T::marked_na>("marked_na"),
      field<&T::notes>("notes"),
  };
};

}  // namespace brevanto::json
