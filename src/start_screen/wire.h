/*
 * Fixes the JSON shape of the recap and action-item replies and the query parameter their routes
 * take. The plain structs hold the data; recap_reply and action_items_reply fill them from the
 * results of recap.h and action_items.h. The specializations in brevanto::json then bind struct
 * members to wire names, so renaming a C++ member leaves the JSON alone, while changing a quoted
 * name changes what clients receive.
 */
#pragma once
// The query and replies of the recap and action-item routes.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/query.h"
#include "json/record.h"
#include "json/shared_replies.h"
#include "start_screen/action_items.h"
#include "start_screen/recap.h"

namespace brevanto::start_screen {

struct CompanyQuery {  // the recap routes and GET /action-items
  std::optional<std::string> company_id;
};

// GET /recap: a first visit {first_visit: true, items: []}; later {first_visit: false, since,
// items}.
struct RecapFirstVisit {
  std::vector<RecapItem> items;
};
struct RecapSince {
  std::string since;
  std::vector<RecapItem> items;
};
std::variant<RecapFirstVisit, RecapSince> recap_reply(Recap recap);

using RecapChangeList = json::Items<RecapChange, "RecapChangeList">;  // GET /recap/changes

// The parameters of an action item's title, written as one object in their order.
struct TitleParams {
  // A sequence of pairs, not a map, so that the order given by the action item survives into the
  // JSON.
  std::vector<TitleParam> params;
};

// One item of GET /action-items; its count is left out when it has none.
struct ActionItemEntry {
  std::string type;
  std::string severity;
  // Absent and 0 differ on the wire: a count of 0 is written, an absent one leaves the key out.
  std::optional<std::int64_t> count;
  std::string title_key;  // "action.<type>.title"
  TitleParams title_params;
  std::string action_url;
  bool expandable = false;
};

struct ActionItemList {  // GET /action-items
  std::vector<ActionItemEntry> items;
  // The number of entries, not the sum of their counts: two items with counts 5 and 3 give a total
  // of 2.
  std::int64_t total = 0;  // of the items
};
ActionItemList action_items_reply(const std::vector<ActionItem>& items);

}  // namespace brevanto::start_screen

namespace brevanto::json {

template <>
struct QueryRecord<start_screen::CompanyQuery> {
  using T = start_screen::CompanyQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
  };
};

template <>
struct JsonRecord<start_screen::RecapItem> {
  using T = start_screen::RecapItem;
  static constexpr std::string_view name = "RecapItem";
  static constexpr MemberDesc members[] = {written<&T::type>("type"), written<&T::count>("count")};
};

template <>
struct JsonRecord<start_screen::RecapFirstVisit> {
  using T = start_screen::RecapFirstVisit;
  static constexpr std::string_view name = "RecapFirstVisit";
  // first_visit has no struct member behind it; the flag is fixed by the type, so it cannot
  // contradict the alternative that recap_reply chose.
  static constexpr MemberDesc members[] = {constant_flag<true>("first_visit"), written<&T::items>("items")};
};

template <>
struct JsonRecord<start_screen::RecapSince> {
  using T = start_screen::RecapSince;
  static constexpr std::string_view name = "RecapSince";
  // The counterpart with first_visit false. Only this shape has since, so a client can read the
  // flag first and then rely on the moment being there.
  static constexpr MemberDesc members[] = {constant_flag<false>("first_visit"), written<&T::since>("since"),
                                           written<&T::items>("items")};
};

// RecapChange itself is declared in recap.h; a member added there reaches the client only once it
// is listed here too.
template <>
struct JsonRecord<start_screen::RecapChange> {
  using T = start_screen::RecapChange;
  static constexpr std::string_view name = "RecapChange";
  static constexpr MemberDesc members[] = {
      written<&T::action>("action"),
      written<&T::entity_type>("entity_type"),
      written<&T::entity_id>("entity_id"),
      written<&T::timestamp>("timestamp"),
  };
};

// The keys of this object are data, so no fixed member list can describe it. The schema is written
// by hand and has to agree with what write() produces: any key, with an integer or a string as its
// value.
template <>
struct JsonCustom<start_screen::TitleParams> {
  static constexpr std::string_view schema =
      R"({"type":"object","additionalProperties":{"oneOf":[{"type":"integer"},{"type":"string"}]}})";
  static void write(Writer& w, const start_screen::TitleParams& params);
};

template <>
struct JsonRecord<start_screen::ActionItemEntry> {
  using T = start_screen::ActionItemEntry;
  // The wire name is "ActionItem", not that of the C++ struct, which is a different type from the
  // ActionItem that action_items_reply reads.
  static constexpr std::string_view name = "ActionItem";
  static constexpr MemberDesc members[] = {
      written<&T::type>("type"),
      written<&T::severity>("severity"),
      written<&T::count>("count", kOmitWhenAbsent),
      written<&T::title_key>("title_key"),
      written<&T::title_params>("title_params"),
      written<&T::action_url>("action_url"),
      written<&T::expandable>("expandable"),
  };
};

template <>
struct JsonRecord<start_screen::ActionItemList> {
  using T = start_screen::ActionItemList;
  static constexpr std::string_view name = "ActionItemList";
  static constexpr MemberDesc members[] = {written<&T::items>("items"), written<&T::total>("total")};
};

}  // namespace brevanto::json
