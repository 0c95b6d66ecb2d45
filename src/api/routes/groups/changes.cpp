// The changing routes of the groups group. Each works on the company named in its body, else
// in its query, else "default", and needs "admin.groups" there. Only unknown keys are skipped;
// system groups (is_system = 1) cannot be deleted. The audit layer records every success.

#include "access/store.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/permissions/checks.h"
#include "api/routes/groups/handlers.h"
#include "api/routes/groups/routes.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/uuid.h"
#include "json/shared_bodies.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

struct SetPermissionsPayload {
  std::optional<std::string> company_id;
  std::string group_id;
  std::vector<std::string> permissions;
};

struct UserGroupPayload {
  std::optional<std::string> company_id;
  std::string group_id;
  std::string user_id;
};

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct JsonRecord<api::SetPermissionsPayload> {
  using T = api::SetPermissionsPayload;
  static constexpr std::string_view name = "SetPermissionsPayload";
  static constexpr MemberDesc members[] = {field<&T::company_id>("company_id"), field<&T::group_id>("group_id"),
                                           field<&T::permissions>("permissions")};
};

template <>
struct JsonRecord<api::UserGroupPayload> {
  using T = api::UserGroupPayload;
  static constexpr std::string_view name = "UserGroupPayload";
  static constexpr MemberDesc members[] = {field<&T::company_id>("company_id"), field<&T::group_id>("group_id"),
                                           field<&T::user_id>("user_id")};
};
}  // namespace brevanto::json

namespace brevanto::api {
namespace {

// The query is read before the body, so a request with both faults gets the query's refusal.
template <class Body>
std::pair<Body, std::string> read_change(const RequestContext& ctx) {
  const auto company_query = query<json::CompanyQuery>(ctx);
  Body body = json_body<Body>(ctx);
  std::string company = body.company_id.value_or(company_query.company_id.value_or("default"));
  require_permission(ctx.app(), ctx.request.headers, company, "admin.groups");
  return {std::move(body), std::move(company)};
}

void insert_known_keys(storage::Connection& conn, const std::string& company, const std::string& group_id,
                       const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    if (!is_known_permission(key)) continue;
    storage::execute(conn, "INSERT INTO group_permissions (company_id, group_id, permission_key) VALUES (?1, ?2, ?3)",
                     company, group_id, key);
  }
}


}  // namespace

Reply create_group(RequestContext& ctx) {
  const auto [body, company] = read_change<json::GroupCreatePayload>(ctx);
  const std::string name(core::trim(body.name));
  if (name.empty()) throw core::DomainError::validation("error.group.name_required");
  const std::string id = "grp_" + core::new_uuid_simple();
  auto tx = ctx.app().storage.begin();
  storage::execute(tx.conn(),
                   "INSERT INTO groups (id, company_id, name, description, is_system) VALUES (?1, ?2, ?3, ?4, 0)", id,
                   company, name, body.description.value_or(""));
  insert_known_keys(tx.conn(), company, id, body.permissions);
  tx.commit();

  json::Writer w;
  w.begin_object();
  w.key("id");
  w.string(id);
  w.key("status");
  w.string("created");
  w.end_object();
  return Reply::json(200, w.take());
}

Reply update_group(RequestContext& ctx) {
  const auto [body, company] = read_change<json::GroupUpdatePayload>(ctx);
  auto conn = ctx.app().storage.acquire();
  storage::execute(*conn,
                   "UPDATE groups SET name = COALESCE(?1, name), description = COALESCE(?2, description), "
                   "updated_at = datetime('now') WHERE company_id = ?3 AND id = ?4",
                   body.name, body.description, company, body.id);
  return Reply::status_json("updated");
}

Reply delete_group(RequestContext& ctx) {
  const auto [body, company] = read_change<json::IdPayload>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  std::optional<std::int64_t> is_system;
  {
    auto conn = storage.acquire();
    storage::query(
        *conn, "SELECT is_system FROM groups WHERE company_id = ?1 AND id = ?2",
        [&](const storage::Row& row) { is_system = row.integer("is_system"); }, company, body.id);
  }
  if (!is_system) throw core::DomainError::not_found("Group", body.id);
  if (*is_system == 1) throw core::DomainError::validation("error.group.system_protected");
  auto tx = storage.begin();
  storage::execute(tx.conn(), "DELETE FROM group_permissions WHERE company_id = ?1 AND group_id = ?2", company,
                   body.id);
  storage::execute(tx.conn(), "DELETE FROM user_groups WHERE company_id = ?1 AND group_id = ?2", company, body.id);
  storage::execute(tx.conn(), "DELETE FROM groups WHERE company_id = ?1 AND id = ?2", company, body.id);
  tx.commit();
  return Reply::status_json("deleted");
}

Reply set_group_permissions(RequestContext& ctx) {
  const auto [body, company] = read_change<SetPermissionsPayload>(ctx);
  auto tx = ctx.app().storage.begin();
  storage::execute(tx.conn(), "DELETE FROM group_permissions WHERE company_id = ?1 AND group_id = ?2", company,
                   body.group_id);
  insert_known_keys(tx.conn(), company, body.group_id, body.permissions);
  tx.commit();

  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("updated");
  w.key("count");
  w.unsigned_integer(body.permissions.size());
  w.end_object();
  return Reply::json(200, w.take());
}

Reply add_user_to_group(RequestContext& ctx) {
  const auto [body, company] = read_change<UserGroupPayload>(ctx);
  auto conn = ctx.app().storage.acquire();
  storage::execute(*conn, "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) VALUES (?1, ?2, ?3)",
                   company, body.user_id, body.group_id);
  return Reply::status_json("added");
}

Reply remove_user_from_group(RequestContext& ctx) {
  const auto [body, company] = read_change<UserGroupPayload>(ctx);
  // Taking the last administrator out of the system Admin group would leave nobody who can
  // manage users: the same rule as demoting or deleting that user, under the same lock.
  auto tx = ctx.app().storage.begin();
  const bool admin_group =
      storage::query_int(tx.conn(),
                         "SELECT COUNT(*) FROM groups WHERE company_id = ?1 AND id = ?2 AND name = 'Admin' "
                         "AND is_system = 1",
                         company, body.group_id) > 0;
  if (admin_group && access::is_last_admin_locked(tx.conn(), body.user_id)) {
    const std::int64_t other_admin_memberships = storage::query_int(
        tx.conn(),
        "SELECT COUNT(*) FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id AND g.id = ug.group_id "
        "WHERE ug.user_id = ?1 AND g.name = 'Admin' AND g.is_system = 1 AND NOT (ug.company_id = ?2 AND ug.group_id = ?3)",
        body.user_id, company, body.group_id);
    if (other_admin_memberships == 0) throw core::DomainError::validation("error.auth.last_admin_demote");
  }
  storage::execute(tx.conn(), "DELETE FROM user_groups WHERE company_id = ?1 AND user_id = ?2 AND group_id = ?3",
                   company, body.user_id, body.group_id);
  tx.commit();
  return Reply::status_json("removed");
}

}  // namespace brevanto::api
