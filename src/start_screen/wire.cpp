#include "start_screen/wire.h"

#include "json/writer.h"

namespace brevanto::start_screen {

std::string recap_reply_json(const Recap& recap) {
  json::Writer w;
  w.begin_object();
  w.key("first_visit");
  w.boolean(recap.first_visit);
  if (recap.since) {
    w.key("since");
    w.string(*recap.since);
  }
  w.key("items");
  w.begin_array();
  for (const RecapItem& item : recap.items) {
    w.begin_object();
    w.key("type");
    w.string(item.type);
    w.key("count");
    w.integer(item.count);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

std::string changes_reply_json(const std::vector<RecapChange>& changes) {
  json::Writer w;
  w.begin_object();
  w.key("items");
  w.begin_array();
  for (const RecapChange& c : changes) {
    w.begin_object();
    w.key("action");
    w.string(c.action);
    w.key("entity_type");
    w.string(c.entity_type);
    w.key("entity_id");
    w.string(c.entity_id);
    w.key("timestamp");
    w.string(c.timestamp);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

std::string action_items_reply_json(const std::vector<ActionItem>& items) {
  json::Writer w;
  w.begin_object();
  w.key("items");
  w.begin_array();
  for (const ActionItem& item : items) {
    w.begin_object();
    w.key("type");
    w.string(item.type);
    w.key("severity");
    w.string(item.severity);
    if (item.count) {
      w.key("count");
      w.integer(*item.count);
    }
    w.key("title_key");
    w.string("action." + item.type + ".title");
    w.key("title_params");
    w.begin_object();
    for (const auto& [name, value] : item.title_params) {
      w.key(name);
      if (const auto* number = std::get_if<std::int64_t>(&value)) {
        w.integer(*number);
      } else {
        w.string(std::get<std::string>(value));
      }
    }
    w.end_object();
    w.key("action_url");
    w.string(item.action_url);
    w.key("expandable");
    w.boolean(item.expandable);
    w.end_object();
  }
  w.end_array();
  w.key("total");
  w.integer(static_cast<std::int64_t>(items.size()));
  w.end_object();
  return w.take();
}

}  // namespace brevanto::start_screen
