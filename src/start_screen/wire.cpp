/*
 * Shapes recap and action-item results into the reply structs of wire.h and writes title
 * parameters as a JSON object.
 */
#include "start_screen/wire.h"

#include "json/writer.h"

namespace brevanto::start_screen {

// The presence of since alone picks the alternative, and with it the first_visit flag the client
// reads.
std::variant<RecapFirstVisit, RecapSince> recap_reply(Recap recap) {
  if (!recap.since) return RecapFirstVisit{std::move(recap.items)};
  return RecapSince{std::move(*recap.since), std::move(recap.items)};
}

ActionItemList action_items_reply(const std::vector<ActionItem>& items) {
  ActionItemList reply{{}, static_cast<std::int64_t>(items.size())};
  for (const ActionItem& item : items) {
    // An item of type "overdue" gets the title key "action.overdue.title"; the parameters travel
    // beside it.
    reply.items.push_back({item.type, item.severity, item.count, "action." + item.type + ".title", {item.title_params},
                           item.action_url, item.expandable});
  }
  return reply;
}

}  // namespace brevanto::start_screen

namespace brevanto::json {

void JsonCustom<start_screen::TitleParams>::write(Writer& w, const start_screen::TitleParams& params) {
  w.begin_object();
  // Keys appear in the order of the vector, and no name is merged or dropped.
  for (const auto& [name, value] : params.params) {
    w.key(name);
    write_value(w, value);
  }
  w.end_object();
}

}  // namespace brevanto::json
