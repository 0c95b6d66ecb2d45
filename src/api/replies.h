#pragma once
// The 200 replies many handlers give: one record as its JSON, or a list under "items".

#include <vector>

#include "api/http.h"
#include "json/record.h"

namespace brevanto::api {

template <class T>
Reply json_reply(const T& value) {
  return Reply::json(200, json::to_json(value));
}

template <class T>
Reply items_reply(const std::vector<T>& items) {
  json::Writer w;
  w.begin_object();
  w.key("items");
  json::write_value(w, items);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api
