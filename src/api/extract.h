#pragma once
// The request readers of the handlers. A request they cannot read is refused before the
// handler's work, in plain text ("text/plain; charset=utf-8"), never as the JSON error reply:
//   415 "Expected request with `Content-Type: application/json`"
//   400 "Failed to parse the request body as JSON: " + the reader's message
//   422 "Failed to deserialize the JSON body into the target type: " + the reader's message
//   400 "Failed to deserialize query string: " + the reader's message
//   400 "Expected request with `Content-Type: multipart/form-data`"
//   400 "Invalid URL: Cannot parse `<text>` to a `<type>`" (i64, i32, ...)

#include <charconv>
#include <cstdint>
#include <functional>
#include <string_view>
#include <type_traits>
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
// The refusal of a path parameter that does not read as the integer type named.
[[noreturn]] void refuse_path_param(const std::string& text, std::string_view type);

// The parts of a multipart/form-data body, in their order (a handler may move out of them).
std::vector<FormPart>& form_parts(const RequestContext& ctx);
// Whether a part of the form (by its name) is the part `name` the handler looks for. The test
// build holds the handler to the parts its route names (RouteDoc::form): a part it does not
// name is an Internal error, and the part counts as read.
bool is_part(const RequestContext& ctx, std::string_view part_name, std::string_view name);
// The same for a handler that takes the part `name` without looking at the names of the parts.
void reads_part(const RequestContext& ctx, std::string_view name);

// Throws an Internal error naming the route and the record unless the request's route names
// the record whose member table this is; the record counts as read.
void require_named_record(const RequestContext& ctx, const void* members, const std::type_info& record);
// Throws an Internal error unless the route types its path parameter `name` as `type`; the
// parameter counts as read.
void require_named_path_param(const RequestContext& ctx, std::string_view name, const json::TypeDoc& type);

// What the handlers have read since the process started, in the test build: one text per
// route and thing, "<METHOD> <path> query", "... body", "... part <name>", "... path <name>".
std::vector<std::string> reads_seen();

// The path parameter `name` of the route, as a T (std::string, or an integer type); refused
// with 400 "Invalid URL: Cannot parse `<text>` to a `<type>`" when it does not read as one.
template <class T>
T path_param(const RequestContext& ctx, std::string_view name) {
  if constexpr (kCheckRouteRecords) require_named_path_param(ctx, name, json::type_doc<T>());
  const std::string& text = ctx.param(name);
  if constexpr (std::is_same_v<T, std::string>) {
    return text;
  } else {
    static_assert(std::is_integral_v<T>, "a path parameter is a text or an integer");
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
      refuse_path_param(text, json::detail::integer_name<T>());
    }
    return value;
  }
}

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
