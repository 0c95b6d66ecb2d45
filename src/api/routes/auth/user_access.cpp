// A user's group memberships in one company and the list of companies the user may open,
// each replaced whole by a holder of "admin.users" in company "default".

#include <algorithm>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/permissions/checks.h"
#include "api/routes/auth/accounts.h"
#include "api/routes/auth/handlers.h"
#include "core/error.h"

namespace brevanto::api {
namespace {

struct SetUserGroupsBody {
  std::string user_id;
  std::optional<std::string> company_id;
  std::vector<std::string> groups;
};

struct SetCompaniesBody {
  std::string user_id;
  std::vector<std::string> companies;
};

constexpr std::string_view kPermission = "admin.users";

std::string updated_answer(std::string_view member, std::size_t count) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("updated");
  w.key(member);
  w.unsigned_integer(count);
  w.end_object();
  return w.take();
}

// Whether the list names the system "Admin" group of some company.
bool names_system_admin_group(storage::Connection& conn, const std::vector<std::string>& groups) {
  std::vector<std::string> admin_ids;
  storage::query(conn, "SELECT id FROM groups WHERE name = 'Admin' AND is_system = 1",
                 [&](const storage::Row& row) { admin_ids.push_back(row.text("id")); });
  return std::any_of(groups.begin(), groups.end(), [&](const std::string& id) {
    return std::find(admin_ids.begin(), admin_ids.end(), id) != admin_ids.end();
  });
}

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct JsonRecord<api::SetUserGroupsBody> {
  using T = api::SetUserGroupsBody;
  static constexpr std::string_view name = "SetUserGroupsBody";
  static constexpr MemberDesc members[] = {field<&T::user_id>("user_id"), field<&T::company_id>("company_id"),
                                           field<&T::groups>("groups")};
};

template <>
struct JsonRecord<api::SetCompaniesBody> {
  using T = api::SetCompaniesBody;
  static constexpr std::string_view name = "SetCompaniesBody";
  static constexpr MemberDesc members[] = {field<&T::user_id>("user_id"), field<&T::companies>("companies")};
};
}  // namespace brevanto::json

namespace brevanto::api {

Reply set_user_groups(RequestContext& ctx) {
  const auto body = json_body<SetUserGroupsBody>(ctx);
  require_company_permission(ctx.app(), ctx.request.headers, kPermission);
  const std::string company = body.company_id.value_or("default");

  // The guard and the replacement are one transaction (BEGIN IMMEDIATE): a concurrent demotion
  // waits for it and then sees its outcome.
  auto tx = ctx.app().storage.begin();
  storage::Connection& conn = tx.conn();
  const bool last_admin = is_last_admin_locked(conn, body.user_id);
  if (last_admin && !names_system_admin_group(conn, body.groups)) {
    throw core::DomainError::validation("error.auth.last_admin_demote");
  }
  storage::execute(conn, "DELETE FROM user_groups WHERE company_id = ?1 AND user_id = ?2", company, body.user_id);
  for (const auto& group : body.groups) {
    storage::execute(conn, "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) VALUES (?1, ?2, ?3)",
                     company, body.user_id, group);
  }
  // An "Admin" id of another company is stored under this company, where it names no group:
  // the last administrator must still be one afterwards, else nothing changes.
  if (last_admin && !is_system_admin(conn, body.user_id)) {
    throw core::DomainError::validation("error.auth.last_admin_demote");
  }
  tx.commit();
  return Reply::json(200, updated_answer("groups", body.groups.size()));
}

Reply set_user_companies(RequestContext& ctx) {
  const auto body = json_body<SetCompaniesBody>(ctx);
  require_company_permission(ctx.app(), ctx.request.headers, kPermission);
  // Each statement stands by itself: a repeated id or one that names no company is not stored,
  // and the answer is the same.
  auto conn = ctx.app().storage.acquire();
  auto try_run = [&](std::string_view sql, const auto&... args) {
    try {
      storage::execute(*conn, sql, args...);
    } catch (const core::DomainError&) {
    }
  };
  try_run("DELETE FROM user_companies WHERE user_id = ?1", body.user_id);
  for (const auto& company : body.companies) {
    try_run("INSERT INTO user_companies (user_id, company_id) VALUES (?1, ?2)", body.user_id, company);
  }
  return Reply::json(200, updated_answer("companies", body.companies.size()));
}

}  // namespace brevanto::api
