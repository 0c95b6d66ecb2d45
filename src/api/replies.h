#pragma once
// The JSON replies of the handlers: the value of a type that the route's registration names
// (RouteDoc::answers), written as its JSON with status 200 unless the registration names
// another. A file reply is Reply::file, a reply without a body Reply::empty.

#include <vector>

#include "api/http.h"
#include "json/record.h"

namespace brevanto::api {

template <class T>
Reply json_reply(const T& value, int status = 200) {
  Reply reply = Reply::json(status, json::to_json(value));
  reply.written_as = &json::type_doc<T>();
  return reply;
}

// {"items": [...]}, for the routes that do not name their reply yet.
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
