/*
 * Declares what the scenario routes read and answer, and describes each type to the JSON and query
 * layers. The plain structs come first; the specialisations in brevanto::json then tie each member
 * to its name on the wire. A member added to a struct therefore also needs an entry in its
 * description. TableRows is the exception: it has a writer of its own, defined in wire.cpp.
 */
#pragma once
// The bodies, queries and replies of the scenario routes.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "json/query.h"
#include "json/record.h"
#include "scenarios/compare.h"
#include "scenarios/scenarios.h"

namespace brevanto::scenarios {

// The company may be absent here while create_scenario takes a plain string, so the caller has to
// settle on a parent first. The label goes in as sent; create_scenario trims it and refuses a
// blank one.
struct CreateScenarioBody {  // POST /scenarios
  OptText company_id;
  std::string label;
  OptText note;
};

struct ScenarioListQuery {  // GET /scenarios
  OptText parent_company_id;
};

// The replies; GET /scenarios answers the list of ScenarioListItem as it stands.

// The rows copied per table, written as one object {"table": rows} in copy order.
struct TableRows {
  // A type of its own around the vector gives JsonCustom something to be specialised on.
  std::vector<std::pair<std::string, std::uint64_t>> tables;
};

// created_reply fills this by position, and the first four members are all strings: changing their
// order here without changing it there still compiles but swaps values in the reply.
struct ScenarioCreated {  // POST /scenarios
  std::string scenario_id;
  std::string name;
  std::string parent_company_id;
  std::string label;
  TableRows rows_copied;
};
ScenarioCreated created_reply(const CreatedScenario& created);

struct ScenarioDeleted {  // DELETE /scenarios/:id
  std::string scenario_id;
};

struct ScenarioComparison {  // GET /scenarios/:id/compare
  CompareTotals parent;
  CompareTotals scenario;
};

}  // namespace brevanto::scenarios

namespace brevanto::json {

// These names are the keys clients send, so renaming one breaks them even when the C++ member
// keeps its name.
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

template <>
struct JsonCustom<scenarios::TableRows> {
  // Table names are the keys, so the schema cannot list them and describes only their values; the
  // minimum of 0 fits the unsigned counts. Keep it in step with write, which gives for example
  // {"a":3,"b":0}.
  static constexpr std::string_view schema = R"({"type":"object","additionalProperties":{"type":"integer","minimum":0}})";
  static void write(Writer& w, const scenarios::TableRows& rows);
};

template <>
struct JsonRecord<scenarios::ScenarioCreated> {
  using T = scenarios::ScenarioCreated;
  static constexpr std::string_view name = "ScenarioCreated";
  // The status has no member in the struct: it is the fixed text "created", as it is "deleted" in
  // the reply to a removal.
  static constexpr MemberDesc members[] = {
      constant<"created">("status"),
      written<&T::scenario_id>("scenario_id"),
      written<&T::name>("name"),
      written<&T::parent_company_id>("parent_company_id"),
      written<&T::label>("label"),
      written<&T::rows_copied>("rows_copied"),
  };
};

template <>
struct JsonRecord<scenarios::ScenarioDeleted> {
  using T = scenarios::ScenarioDeleted;
  static constexpr std::string_view name = "ScenarioDeleted";
  static constexpr MemberDesc members[] = {constant<"deleted">("status"), written<&T::scenario_id>("scenario_id")};
};

template <>
struct JsonRecord<scenarios::CompareTotals> {
  using T = scenarios::CompareTotals;
  // The record name differs from the C++ type name, CompareTotals.
  static constexpr std::string_view name = "ScenarioTotals";
  static constexpr MemberDesc members[] = {
      written<&T::company_id>("company_id"),
      written<&T::name>("name"),
      written<&T::net_result>("net_result"),
      written<&T::total_assets>("total_assets"),
      written<&T::total_liabilities>("total_liabilities"),
      written<&T::transaction_count>("transaction_count"),
  };
};

template <>
struct JsonRecord<scenarios::ScenarioComparison> {
  using T = scenarios::ScenarioComparison;
  static constexpr std::string_view name = "ScenarioComparison";
  static constexpr MemberDesc members[] = {written<&T::parent>("parent"), written<&T::scenario>("scenario")};
};

}  // namespace brevanto::json
