#pragma once
// The bodies, queries and replies of the scenario routes.

#include <string>
#include <vector>

#include "json/query.h"
#include "json/record.h"
#include "scenarios/compare.h"
#include "scenarios/scenarios.h"

namespace brevanto::scenarios {

struct CreateScenarioBody {  // POST /scenarios
  OptText company_id;
  std::string label;
  OptText note;
};

struct ScenarioListQuery {  // GET /scenarios
  OptText parent_company_id;
};

// {status: "created", scenario_id, name, parent_company_id, label, rows_copied: {table: n}}
std::string created_reply_json(const CreatedScenario& created);
// [ScenarioListItem]
std::string list_reply_json(const std::vector<ScenarioListItem>& items);
// {status: "deleted", scenario_id}
std::string deleted_reply_json(const std::string& scenario_id);
// {parent: CompareTotals, scenario: CompareTotals}; amounts as decimal texts.
std::string compare_reply_json(const CompareTotals& parent, const CompareTotals& scenario);

}  // namespace brevanto::scenarios

namespace brevanto::json {

template <>
struct JsonRecord<scenarios::CreateScenarioBody> {
  using T = scenarios::CreateScenarioBody;
  static constexpr std::string_view name = "CreateScenarioBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::label>("label"),
      field<&T::note>("note"),
  };
};

template <>
struct JsonRecord<scenarios::ScenarioListItem> {
  using T = scenarios::ScenarioListItem;
  static constexpr std::string_view name = "ScenarioListItem";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::parent_company_id>("parent_company_id"),
      field<&T::label>("label"),
      field<&T::note>("note"),
      field<&T::created_at>("created_at"),
      field<&T::created_by>("created_by"),
      field<&T::created_by_name>("created_by_name"),
  };
};

template <>
struct QueryRecord<scenarios::ScenarioListQuery> {
  using T = scenarios::ScenarioListQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::parent_company_id>("parent_company_id"),
  };
};

}  // namespace brevanto::json
