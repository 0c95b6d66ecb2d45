/*
 * Checks the path, query, JSON and form input that handlers read, and ends a request whose input
 * does not fit by throwing RequestRefused with a plain-text reply. The parsing is left to the
 * caller's callback; its JsonError or QueryError is turned into a status here. Separately, reads
 * are held against the route's RouteDoc: one it names is noted in a process-wide set, one it does
 * not name throws an internal DomainError.
 */
#include "api/extract.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <mutex>
#include <set>

#include "api/app_state.h"
#include "api/log.h"
#include "core/error.h"
#include "core/unicode.h"
#include "json/error.h"

namespace brevanto::api {

namespace {

[[noreturn]] void refuse(int status, std::string text) {
  module_logger(kRoutesTarget)->trace("rejecting request: {} {}", status, text);
  throw RequestRefused(Reply::text(status, std::move(text)));
}

std::mutex reads_seen_mutex;
// Guarded by reads_seen_mutex. An entry is method, path and what was read, such as "GET /x query";
// a repeated read adds nothing.
std::set<std::string> reads_seen_by_route;

std::string route_name(const RequestContext& ctx, const Route* route) {
  return route == nullptr ? ctx.request.path : route->method + " " + route->path;
}

void note_read(const Route& route, std::string what) {
  std::lock_guard lock(reads_seen_mutex);
  reads_seen_by_route.insert(route.method + " " + route.path + " " + what);
}

[[noreturn]] void unnamed(const RequestContext& ctx, const Route* route, const std::string& what) {
  throw core::DomainError::internal("the route " + route_name(ctx, route) + " reads " + what +
                                    ", which its registration does not name");
}

}  // namespace

void refuse_path_param(const std::string& text, std::string_view type) {
  refuse(400, "Invalid URL: Cannot parse `" + text + "` to a `" + std::string(type) + "`");
}

bool is_json_content_type(std::string_view content_type) {
  // Parameters are cut off first: "Application/JSON; charset=utf-8" becomes "application/json".
  const std::string mime = core::ascii_lower(core::trim_ascii(content_type.substr(0, content_type.find(';'))));
  if (!mime.starts_with("application/")) return false;
  const std::string_view subtype = std::string_view(mime).substr(12);
  // The length test refuses a bare "+json", which has nothing before the suffix.
  return subtype == "json" || (subtype.ends_with("+json") && subtype.size() > 5);
}

void read_json_body(const RequestContext& ctx, const std::function<void(std::string_view)>& read) {
  auto content_type = ctx.request.header("content-type");
  if (!content_type || !is_json_content_type(*content_type)) {
    refuse(415, "Expected request with `Content-Type: application/json`");
  }
  try {
    read(ctx.request.body);
  } catch (const json::JsonError& error) {
    // Text that is no JSON gives 400, the other categories 422. Other exceptions from the callback
    // pass through unchanged.
    if (error.category == json::JsonError::Category::Syntax) {
      refuse(400, "Failed to parse the request body as JSON: " + error.message);
    }
    refuse(422, "Failed to deserialize the JSON body into the target type: " + error.message);
  }
}

// Returns the request's own list, so parts a caller moves out are gone for later readers.
std::vector<FormPart>& form_parts(const RequestContext& ctx) {
  if (!ctx.request.multipart) refuse(400, "Expected request with `Content-Type: multipart/form-data`");
  return ctx.request.form_parts;
}

void read_query_text(const RequestContext& ctx, const std::function<void(std::string_view)>& read) {
  try {
    read(ctx.request.query);
  } catch (const json::QueryError& error) {
    refuse(400, "Failed to deserialize query string: " + error.message);
  }
}

void require_named_record(const RequestContext& ctx, const void* members, const std::type_info& record) {
  const Route* route = ctx.endpoint();
  if (route != nullptr) {
    const RouteDoc& named = route->doc;
    // Records are matched by the address of their member table, so an equal table elsewhere does
    // not count.
    if (named.query && named.query->members() == members) return note_read(*route, "query");
    if (named.body && named.body->members() == members) return note_read(*route, "body");
  }
  int status = 0;
  // The demangled name is allocated with malloc, hence std::free; when demangling fails the raw
  // type name is reported.
  const std::unique_ptr<char, void (*)(void*)> type(abi::__cxa_demangle(record.name(), nullptr, nullptr, &status),
                                                    std::free);
  unnamed(ctx, route, type ? type.get() : record.name());
}

void require_named_path_param(const RequestContext& ctx, std::string_view name, const json::TypeDoc& type) {
  const Route* route = ctx.endpoint();
  if (route != nullptr) {
    for (const PathParamDoc& param : route->doc.path) {
      if (param.name == name && &param.type() == &type) return note_read(*route, "path " + std::string(name));
    }
  }
  unnamed(ctx, route, "the path parameter " + std::string(name) + " as another type");
}

void reads_part(const RequestContext& ctx, std::string_view name) {
  // With the check switched off, form parts are neither compared nor noted.
  if constexpr (!kCheckRouteRecords) return;
  const Route* route = ctx.endpoint();
  if (route != nullptr) {
    for (const FormPartDoc& part : route->doc.form) {
      if (part.name == name) return note_read(*route, "part " + std::string(name));
    }
  }
  unnamed(ctx, route, "the form part " + std::string(name));
}

bool is_part(const RequestContext& ctx, std::string_view part_name, std::string_view name) {
  // Tests the name the handler asks for, not the one the client sent: an unexpected part compares
  // false without throwing.
  reads_part(ctx, name);
  return part_name == name;
}

std::vector<std::string> reads_seen() {
  std::lock_guard lock(reads_seen_mutex);
  // Copied under the lock, in the set's sorted order.
  return {reads_seen_by_route.begin(), reads_seen_by_route.end()};
}

const storage::SqliteStorage& storage_of(const RequestContext& ctx) { return ctx.app().storage; }

}  // namespace brevanto::api
