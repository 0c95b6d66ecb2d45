#include "api/extract.h"

#include <charconv>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>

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

}  // namespace

std::int64_t path_id(const RequestContext& ctx) {
  const std::string& text = ctx.param("id");
  std::int64_t id = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size()) {
    refuse(400, "Invalid URL: Cannot parse `" + text + "` to a `i64`");
  }
  return id;
}

bool is_json_content_type(std::string_view content_type) {
  const std::string mime = core::ascii_lower(core::trim_ascii(content_type.substr(0, content_type.find(';'))));
  if (!mime.starts_with("application/")) return false;
  const std::string_view subtype = std::string_view(mime).substr(12);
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
    if (error.category == json::JsonError::Category::Syntax) {
      refuse(400, "Failed to parse the request body as JSON: " + error.message);
    }
    refuse(422, "Failed to deserialize the JSON body into the target type: " + error.message);
  }
}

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
    const RouteRecords& named = route->records;
    if (named.query && named.query->query_members.data() == members) return;
    if (named.body && named.body->body_members.data() == members) return;
  }
  int status = 0;
  const std::unique_ptr<char, void (*)(void*)> type(abi::__cxa_demangle(record.name(), nullptr, nullptr, &status),
                                                    std::free);
  const std::string where = route == nullptr ? ctx.request.path : route->method + " " + route->path;
  throw core::DomainError::internal("the route " + where + " reads " + (type ? type.get() : record.name()) +
                                    ", which its registration does not name");
}

const storage::SqliteStorage& storage_of(const RequestContext& ctx) { return ctx.app().storage; }

}  // namespace brevanto::api
