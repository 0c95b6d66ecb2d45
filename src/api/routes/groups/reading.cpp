// The reading routes of the groups group. Listing groups, the catalogue and the caller's own
// keys rely on the authentication layer alone; one group's keys and members need
// "admin.groups" in its company.

#include "api/app_state.h"
#include "api/extract.h"
#include "access/catalogue.h"
#include "api/permissions/checks.h"
#include "api/routes/groups/handlers.h"
#include "core/error.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

// The stored columns that a consistent database always has as text and integer; anything
// else reads as the empty text, false or 0.
void write_group_head(json::Writer& w, const storage::Row& row) {
  w.key("id");
  w.string(row.text("id"));
  w.key("name");
  w.string(row.text("name"));
  w.key("description");
  w.string(row.type("description") == storage::ColumnType::Text ? row.text("description") : std::string());
  w.key("is_system");
  w.boolean(row.type("is_system") == storage::ColumnType::Integer && row.integer("is_system") != 0);
  w.key("created_at");
  w.string(row.text("created_at"));
}

std::int64_t count_column(const storage::Row& row, std::string_view column) {
  return row.type(column) == storage::ColumnType::Integer ? row.integer(column) : 0;
}

}  // namespace

Reply list_groups(RequestContext& ctx) {
  const std::string company = query<json::CompanyQuery>(ctx).company_id.value_or("default");
  json::Writer w;
  w.begin_object();
  w.key("items");
  w.begin_array();
  auto conn = ctx.app().storage.acquire();
  storage::query(
      *conn,
      "SELECT g.id, g.name, g.description, g.is_system, g.created_at, "
      "(SELECT COUNT(*) FROM user_groups ug WHERE ug.company_id = g.company_id AND ug.group_id = g.id) "
      "AS member_count, "
      "(SELECT COUNT(*) FROM group_permissions gp WHERE gp.company_id = g.company_id AND gp.group_id = g.id) "
      "AS perm_count FROM groups g WHERE g.company_id = ?1 ORDER BY g.is_system DESC, g.name ASC",
      [&](const storage::Row& row) {
        w.begin_object();
        write_group_head(w, row);
        w.key("member_count");
        w.integer(count_column(row, "member_count"));
        w.key("permission_count");
        w.integer(count_column(row, "perm_count"));
        w.end_object();
      },
      company);
  w.end_array();
  w.end_object();
  return Reply::json(200, w.take());
}

Reply get_group(RequestContext& ctx) {
  const auto request = query<json::IdCompanyQuery<std::string>>(ctx);
  const std::string company = request.company_id.value_or("default");
  require_permission(ctx.app(), ctx.request.headers, company, "admin.groups");

  json::Writer w;
  bool found = false;
  auto conn = ctx.app().storage.acquire();
  storage::query(
      *conn, "SELECT id, name, description, is_system, created_at FROM groups WHERE company_id = ?1 AND id = ?2",
      [&](const storage::Row& row) {
        found = true;
        w.begin_object();
        write_group_head(w, row);
      },
      company, request.id);
  if (!found) throw core::DomainError::not_found("Group", request.id);

  std::vector<std::string> keys;
  storage::query(
      *conn, "SELECT permission_key FROM group_permissions WHERE company_id = ?1 AND group_id = ?2",
      [&](const storage::Row& row) { keys.push_back(row.text("permission_key")); }, company, request.id);
  w.key("permissions");
  json::write_value(w, keys);
  w.key("members");
  w.begin_array();
  storage::query(
      *conn,
      "SELECT u.id, u.username, u.display_name FROM user_groups ug JOIN users u ON u.id = ug.user_id "
      "WHERE ug.company_id = ?1 AND ug.group_id = ?2 ORDER BY u.display_name",
      [&](const storage::Row& row) {
        w.begin_object();
        w.key("id");
        w.string(row.text("id"));
        w.key("username");
        w.string(row.text("username"));
        w.key("display_name");
        w.string(row.text("display_name"));
        w.end_object();
      },
      company, request.id);
  w.end_array();
  w.end_object();
  return Reply::json(200, w.take());
}

Reply list_permissions(RequestContext&) {
  json::Writer w;
  w.begin_object();
  w.key("items");
  w.begin_array();
  for (const access::PermissionInfo& p : access::ALL_PERMISSIONS) {
    w.begin_object();
    w.key("key");
    w.string(p.key);
    w.key("namespace");
    w.string(p.namespace_name);
    w.key("description");
    w.string(p.description);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return Reply::json(200, w.take());
}

Reply my_permissions(RequestContext& ctx) {
  const std::string company = query<json::CompanyQuery>(ctx).company_id.value_or("default");
  json::Writer w;
  w.begin_object();
  w.key("permissions");
  if (ctx.app().single_user) {
    w.begin_array();
    for (const access::PermissionInfo& p : access::ALL_PERMISSIONS) w.string(p.key);
    w.end_array();
    w.key("single_user");
    w.boolean(true);
  } else {
    // Sessions only: a caller known by an API key gets no keys here.
    const std::string user = session_user_id(ctx.app().storage, ctx.request.headers).value_or("");
    const std::set<std::string> keys = permission_keys(ctx.app().storage, company, user);  // sorted
    json::write_value(w, std::vector<std::string>(keys.begin(), keys.end()));
    w.key("user_id");
    w.string(user);
  }
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api
