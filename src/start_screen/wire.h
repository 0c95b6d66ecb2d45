#pragma once
// The query and replies of the recap and action-item routes.

#include <optional>
#include <string>
#include <vector>

#include "json/query.h"
#include "start_screen/action_items.h"
#include "start_screen/recap.h"

namespace brevanto::start_screen {

struct CompanyQuery {  // the recap routes and GET /action-items
  std::optional<std::string> company_id;
};

// First visit {first_visit: true, items: []}; later {first_visit: false, since, items: [{type, count}]}.
std::string recap_reply_json(const Recap& recap);
// {items: [{action, entity_type, entity_id, timestamp}]}
std::string changes_reply_json(const std::vector<RecapChange>& changes);
// {items: [{type, severity, count (when there is one), title_key, title_params, action_url, expandable}], total}
std::string action_items_reply_json(const std::vector<ActionItem>& items);

}  // namespace brevanto::start_screen

namespace brevanto::json {

template <>
struct QueryRecord<start_screen::CompanyQuery> {
  using T = start_screen::CompanyQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
  };
};

}  // namespace brevanto::json
