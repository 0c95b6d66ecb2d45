/*
 * Wraps the rest of the request's handling. The request's own fields are copied into the entry
 * before the inner layers run, the reply's status then decides whether it counts, and a counted
 * entry is moved to the shared writer. An exception from the inner layers passes straight through
 * and leaves no entry.
 */
#include "api/audit.h"

#include <string_view>
#include <vector>

#include "api/http.h"

namespace brevanto::api {

namespace {

bool is_audited_write(std::string_view method) { return method == "POST" || method == "PUT" || method == "DELETE"; }

bool is_recorded(const std::string& method, int status, std::string_view path) {
  return is_audited_write(method) && status >= 200 && status <= 299 && path.starts_with("/api/v1/") &&
         !path.starts_with("/api/v1/audit") && !path.starts_with("/api/v1/auth");
}

// The API group (third piece of the path) and the piece after it, or "-".
void entity_of(std::string_view path, audit::AuditEntry& entry) {
  while (path.starts_with('/')) path.remove_prefix(1);
  std::vector<std::string_view> pieces;
  while (true) {
    auto slash = path.find('/');
    pieces.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  // "/api/v1/accounts/42/lines" splits into api, v1, accounts, 42 and lines, giving type
  // "accounts" and id "42". A trailing slash after the group gives an empty id, not "-".
  entry.entity_type = pieces.size() > 2 ? std::string(pieces[2]) : std::string();
  entry.entity_id = pieces.size() > 3 ? std::string(pieces[3]) : std::string("-");
}

}  // namespace

Layer audit_layer(std::shared_ptr<audit::AuditWriter> writer) {
  return [writer = std::move(writer)](RequestContext& ctx, const Next& next) {
    const Request& request = ctx.request;
    audit::AuditEntry entry{std::string(visible_header(request.headers, "x-session-id").value_or("")), request.method,
                     request.path, request.query, ctx.company, {}, {}};
    Reply reply = next(ctx);
    if (is_recorded(entry.method, reply.status, entry.path)) {
      // The view passed here points into entry.path, so entity_of may write only the other fields,
      // and the entry is moved away afterwards.
      entity_of(entry.path, entry);
      writer->submit(std::move(entry));
    }
    return reply;
  };
}

}  // namespace brevanto::api
