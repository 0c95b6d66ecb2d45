#pragma once
// The request readers of the handlers. A request they cannot read is refused before the
// handler's work, in plain text ("text/plain; charset=utf-8"), never as the JSON error reply:
//   415 "Expected request with `Content-Type: application/json`"
//   400 "Failed to parse the request body as JSON: " + the reader's message
//   422 "Failed to deserialize the JSON body into the target type: " + the reader's message
//   400 "Failed to deserialize query string: " + the reader's message
//   400 "Expected request with `Content-Type: multipart/form-data`"
//   400 "Invalid URL: Cannot parse `<text>` to a `i64`"

#include <cstdint>
#include <functional>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "api/router.h"
#include "json/query.h"
#include "json/record.h"

namespace brevanto::storage {
class SqliteStorage;
}

namespace brevanto::api {

// The installation's database the request is served from.
const storage::SqliteStorage& storage_of(const RequestContext& ctx);

// A JSON media type: application/json, or application/<anything>+json (parameters allowed).
bool is_json_content_type(std::string_view content_type);

// Runs read over the request body after the content-type test; turns its JsonError into the
// refusal (RequestRefused).
void read_json_body(const RequestContext& ctx, const std::function<void(std::string_view)>& read);
// Runs read over the raw query text; turns its QueryError into the refusal.
void read_query_text(const RequestContext& ctx, const std::function<void(std::string_view)>& read);

// The path parameter "id" as a 64-bit integer.
std::int64_t path_id(const RequestContext& ctx);

// The parts of a multipart/form-data body, in their order (a handler may move out of them).
std::vector<FormPart>& form_parts(const RequestContext& ctx);

// The test build lets a handler read only the records its route names where it is registered
// (RouteRecords), so that the suite, which drives the routes, fails on a query or body the API
// reference would leave out.
#ifdef BREVANTO_CHECK_ROUTE_RECORDS
inline constexpr bool kCheckRouteRecords = true;
#else
inline constexpr bool kCheckRouteRecords = false;
#endif

// Throws an Internal error naming the route and the record unless the request's route names
// the record whose member table this is.
void require_named_record(const RequestContext& ctx, const void* members, const std::type_info& record);

template <class T>
T json_body(const RequestContext& ctx) {
  if constexpr (kCheckRouteRecords) require_named_record(ctx, json::JsonRecord<T>::members, typeid(T));
  T value{};
  read_json_body(ctx, [&](std::string_view text) { value = json::read_body<T>(text); });
  return value;
}

template <class T>
T query(const RequestContext& ctx) {
  if constexpr (kCheckRouteRecords) require_named_record(ctx, json::QueryRecord<T>::members, typeid(T));
  T value{};
  read_query_text(ctx, [&](std::string_view text) { value = json::read_query<T>(text); });
  return value;
}

}  // namespace brevanto::api
