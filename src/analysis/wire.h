#pragma once
// Request bodies of the analysis routes (dimension values; deletions take json::IdPayload).

#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"

namespace brevanto::analysis {

using OptText = std::optional<std::string>;

struct ValuePayload {  // POST /analysis/values; dates and the amount are texts the route reads
  OptText company_id;
  std::string dimension_id;
  std::string code;
  std::string name;
  OptText description;
  OptText parent_id;
  OptText start_date;
  OptText end_date;
  OptText lead_user_id;
  OptText budget_amount;

  friend bool operator==(const ValuePayload&, const ValuePayload&) = default;
};

}  // namespace brevanto::analysis

namespace brevanto::json {

template <>
struct JsonRecord<analysis::ValuePayload> {
  using T = analysis::ValuePayload;
  static constexpr std::string_view name = "ValuePayload";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::dimension_id>("dimension_id"),
      field<&T::code>("code"),
      field<&T::name>("name"),
      field<&T::description>("description"),
      field<&T::parent_id>("parent_id"),
      field<&T::start_date>("start_date"),
      field<&T::end_date>("end_date"),
      field<&T::lead_user_id>("lead_user_id"),
      field<&T::budget_amount>("budget_amount"),
  };
};

}  // namespace brevanto::json
