#pragma once
// The JSON replies of the handlers: the value of a type that the route's registration names
// (RouteDoc::answers), written as its JSON with status 200 unless the registration names
// another. A file reply is Reply::file, a reply without a body Reply::empty.

#include <string>

#include "api/http.h"
#include "json/record.h"

namespace brevanto::api {

template <class T>
Reply json_reply(const T& value, int status = 200) {
  Reply reply = Reply::json(status, json::to_json(value));
  reply.written_as = &json::type_doc<T>();
  return reply;
}

// The reply of a value of type T written earlier by json::to_json and kept, so that a large
// reply asked for again is not written again.
template <class T>
Reply kept_json_reply(std::string json) {
  Reply reply = Reply::json(200, std::move(json));
  reply.written_as = &json::type_doc<T>();
  return reply;
}

}  // namespace brevanto::api
