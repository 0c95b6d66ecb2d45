// User administration for holders of "admin.users" in company "default": the list of every
// account, creation, update and deletion. Deactivating or deleting the last administrator is
// refused; the test and the change run in one database transaction.

#include "api/app_state.h"
#include "audit/writer.h"
#include "api/extract.h"
#include "api/permissions/checks.h"
#include "api/routes/auth/accounts.h"
#include "api/routes/auth/handlers.h"
#include "access/password.h"
#include "core/error.h"
#include "core/uuid.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

struct CreateUserBody {
  std::string username;
  std::string password;
  std::string display_name;
  std::optional<std::vector<std::string>> companies;
  std::vector<std::string> groups;
};

struct UpdateUserBody {
  std::string id;
  std::optional<std::string> display_name;
  std::optional<bool> active;
  std::optional<std::string> email;
};

constexpr std::string_view kPermission = "admin.users";

void write_user(json::Writer& w, storage::Connection& conn, const storage::Row& row) {
  const std::string id = row.text("id");
  w.begin_object();
  w.key("id");
  w.string(id);
  w.key("username");
  w.string(row.text("username"));
  w.key("display_name");
  w.string(row.text("display_name"));
  w.key("active");
  w.boolean(row.integer("active") != 0);
  w.key("created_at");
  w.string(row.text("created_at"));
  w.key("email");
  json::write_value(w, row.opt_text("email"));
  w.key("totp_enabled");
  w.boolean(row.integer("totp_enabled") != 0);
  w.key("companies");
  w.begin_array();
  storage::query(
      conn, "SELECT company_id FROM user_companies WHERE user_id = ?1",
      [&](const storage::Row& link) { w.string(link.text("company_id")); }, id);
  w.end_array();
  w.key("groups");
  w.begin_array();
  storage::query(
      conn,
      "SELECT DISTINCT ug.group_id, g.name, g.company_id FROM user_groups ug JOIN groups g "
      "ON g.company_id = ug.company_id AND g.id = ug.group_id WHERE ug.user_id = ?1 ORDER BY g.name",
      [&](const storage::Row& group) {
        w.begin_object();
        w.key("id");
        w.string(group.text("group_id"));
        w.key("name");
        w.string(group.text("name"));
        w.key("company_id");
        w.string(group.text("company_id"));
        w.end_object();
      },
      id);
  w.end_array();
  w.end_object();
}

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct JsonRecord<api::CreateUserBody> {
  using T = api::CreateUserBody;
  static constexpr std::string_view name = "CreateUserBody";
  static constexpr MemberDesc members[] = {
      field<&T::username>("username"),         field<&T::password>("password"),
      field<&T::display_name>("display_name"), field<&T::companies>("companies"),
      field<&T::groups>("groups", kDefaulted),
  };
};

template <>
struct JsonRecord<api::UpdateUserBody> {
  using T = api::UpdateUserBody;
  static constexpr std::string_view name = "UpdateUserBody";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::display_name>("display_name"),
      field<&T::active>("active"),
      field<&T::email>("email"),
  };
};
}  // namespace brevanto::json

namespace brevanto::api {

Reply list_users(RequestContext& ctx) {
  require_company_permission(ctx.app(), ctx.request.headers, kPermission);
  json::Writer w;
  w.begin_object();
  w.key("items");
  w.begin_array();
  // The link queries of each user run on the same connection while the user statement is open.
  auto conn = ctx.app().storage.acquire();
  storage::query(
      *conn, "SELECT id, username, display_name, active, created_at, email, totp_enabled FROM users ORDER BY username",
      [&](const storage::Row& row) { write_user(w, *conn, row); });
  w.end_array();
  w.end_object();
  return Reply::json(200, w.take());
}

Reply create_user(RequestContext& ctx) {
  const auto body = json_body<CreateUserBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  require_company_permission(ctx.app(), ctx.request.headers, kPermission);
  if (body.groups.empty()) throw core::DomainError::validation("error.user.groups_required");

  NewUser user{core::new_uuid(), body.username, access::hash_password(body.password), body.display_name, std::nullopt};
  // One transaction: nobody sees the account before its company access and groups exist.
  {
    auto tx = storage.begin();
    insert_user(tx.conn(), user);
    grant_access(tx.conn(), user.id, body.companies.value_or(std::vector<std::string>{"default"}), body.groups);
    tx.commit();
  }
  audit::insert_audit_log(storage, "system", "create", "user", user.id, body.username);

  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("created");
  w.key("id");
  w.string(user.id);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply update_user(RequestContext& ctx) {
  const auto body = json_body<UpdateUserBody>(ctx);
  require_company_permission(ctx.app(), ctx.request.headers, kPermission);
  auto tx = ctx.app().storage.begin();
  storage::Connection& conn = tx.conn();
  if (body.active == false && is_last_admin_locked(conn, body.id)) {
    throw core::DomainError::validation("error.auth.last_admin");
  }
  // Each change stands by itself: one that the database refuses leaves the others.
  auto try_set = [&](std::string_view sql, const auto& value) {
    try {
      storage::execute(conn, sql, body.id, value);
    } catch (const core::DomainError&) {
    }
  };
  if (body.display_name) try_set("UPDATE users SET display_name = ?2 WHERE id = ?1", *body.display_name);
  if (body.active) try_set("UPDATE users SET active = ?2 WHERE id = ?1", *body.active);
  if (body.email) try_set("UPDATE users SET email = ?2 WHERE id = ?1", *body.email);
  tx.commit();
  return Reply::json(200, R"({"status":"updated"})");
}

Reply delete_user(RequestContext& ctx) {
  const auto target = query<json::IdQuery<json::OptText>>(ctx);
  require_company_permission(ctx.app(), ctx.request.headers, kPermission);
  const std::string id = target.id.value_or("");
  auto tx = ctx.app().storage.begin();
  if (is_last_admin_locked(tx.conn(), id)) throw core::DomainError::validation("error.auth.last_admin_delete");
  // Sessions, API keys, company links, reset codes and outside-login links go with the row.
  storage::execute(tx.conn(), "DELETE FROM users WHERE id = ?1", id);
  tx.commit();
  return Reply::json(200, R"({"status":"deleted"})");
}

}  // namespace brevanto::api
