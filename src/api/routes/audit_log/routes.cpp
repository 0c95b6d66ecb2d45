#include "api/routes/audit_log/routes.h"

#include <algorithm>
#include <limits>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/permissions/checks.h"
#include "core/error.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

struct AuditQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> entity_type;
  std::optional<std::string> entity_id;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> per_page;
};

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct QueryRecord<api::AuditQuery> {
  using T = api::AuditQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"), query_field<&T::entity_type>("entity_type"),
      query_field<&T::entity_id>("entity_id"),   query_field<&T::page>("page"),
      query_field<&T::per_page>("per_page"),
  };
};
}  // namespace brevanto::json

namespace brevanto::api {
namespace {

constexpr std::string_view kPermission = "admin.audit";
constexpr std::uint32_t kDefaultPerPage = 50;

// Rows sharing a timestamp (whole seconds) come newest insert first.
constexpr std::string_view kPageSql =
    "SELECT a.id, a.timestamp, a.user_id, a.action, a.entity_type, a.entity_id, a.details, "
    "u.username AS u_username, u.display_name AS u_display_name FROM audit_log a LEFT JOIN users u ON u.id = a.user_id "
    "WHERE a.company_id = ?1 AND (?2 = 0 OR a.entity_type = ?3) AND (?4 = 0 OR a.entity_id = ?5) "
    "ORDER BY a.timestamp DESC, a.id DESC LIMIT ?6 OFFSET ?7";
constexpr std::string_view kExportSql =
    "SELECT a.timestamp, a.user_id, a.action, a.entity_type, a.entity_id, a.details, "
    "u.username AS u_username, u.display_name AS u_display_name FROM audit_log a LEFT JOIN users u ON u.id = a.user_id "
    "WHERE a.company_id = ?1 ORDER BY a.timestamp DESC, a.id DESC";

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

Reply list_audit_log(RequestContext& ctx) {
  const auto request = query<AuditQuery>(ctx);
  const std::string company = request.company_id.value_or("default");
  require_permission(ctx.app(), ctx.request.headers, company, kPermission);

  const std::uint32_t page = request.page.value_or(1);
  const std::uint32_t per_page = request.per_page.value_or(kDefaultPerPage);
  // Pages count from 1 (page 0 reads as the first); an offset beyond any table reads nothing.
  const std::uint64_t offset =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::uint32_t>(page, 1) - 1) * per_page,
                              std::numeric_limits<std::int64_t>::max());
  const bool by_type = request.entity_type.has_value();
  const bool by_id = request.entity_id.has_value();
  const std::string type = request.entity_type.value_or("");
  const std::string id = request.entity_id.value_or("");

  auto conn = ctx.app().storage.acquire();
  const std::int64_t total =
      storage::query_int(*conn,
                         "SELECT COUNT(*) FROM audit_log WHERE company_id = ?1 AND (?2 = 0 OR entity_type = ?3) "
                         "AND (?4 = 0 OR entity_id = ?5)",
                         company, by_type, type, by_id, id);

  json::Writer w;
  w.begin_object();
  w.key("items");
  w.begin_array();
  storage::query(
      *conn, kPageSql,
      [&](const storage::Row& row) {
        w.begin_object();
        w.key("id");
        w.integer(row.integer("id"));
        w.key("timestamp");
        w.string(row.text("timestamp"));
        w.key("user_id");
        json::write_value(w, row.opt_text("user_id"));
        w.key("username");
        json::write_value(w, row.opt_text("u_username"));
        w.key("display_name");
        json::write_value(w, row.opt_text("u_display_name"));
        w.key("action");
        w.string(row.text("action"));
        w.key("entity_type");
        w.string(row.text("entity_type"));
        w.key("entity_id");
        w.string(row.text("entity_id"));
        w.key("details");
        json::write_value(w, row.opt_text("details"));
        w.end_object();
      },
      company, by_type, type, by_id, id, per_page, offset);
  w.end_array();
  w.key("total");
  w.integer(total);
  w.key("page");
  w.unsigned_integer(page);
  w.key("per_page");
  w.unsigned_integer(per_page);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply export_audit_log(RequestContext& ctx) {
  const auto request = query<json::CompanyQuery>(ctx);
  const std::string company = request.company_id.value_or("default");
  require_permission(ctx.app(), ctx.request.headers, company, kPermission);
  if (ctx.app().feature_limiter->check_and_record(rate_limit_actor(ctx.request.headers), "audit_export")) {
    throw core::DomainError::rate_limited("error.export.rate_limited");
  }

  std::string csv =
      "\xEF\xBB\xBF"
      "timestamp;user_id;username;display_name;action;entity_type;entity_id;details\n";
  auto conn = ctx.app().storage.acquire();
  storage::query(
      *conn, kExportSql,
      [&](const storage::Row& row) {
        for (std::string_view column :
             {"timestamp", "user_id", "u_username", "u_display_name", "action", "entity_type", "entity_id"}) {
          csv += csv_field(row.opt_text(column).value_or(""));
          csv += ';';
        }
        // The details are always quoted, also when empty or NULL.
        csv += quoted(row.opt_text("details").value_or(""));
        csv += '\n';
      },
      company);

  Reply reply;
  reply.status = 200;
  reply.body = std::move(csv);
  reply.set_header("content-type", "text/csv; charset=utf-8");
  reply.set_header("content-disposition", "attachment; filename=\"audit_log.csv\"");
  return reply;
}

}  // namespace

std::string csv_field(std::string_view text) {
  if (text.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(text);
  return quoted(text);
}

RouteGroup audit_routes() {
  RouteGroup group;
  group.get("/", list_audit_log).get("/export", export_audit_log);
  return group;
}

}  // namespace brevanto::api
