// The reading routes of the groups group. Listing groups, the catalogue and the caller's own
// keys rely on the authentication layer alone; one group's keys and members need
// "admin.groups" in its company.

#include "access/catalogue.h"
#include "access/groups.h"
#include "access/permissions.h"
#include "access/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/groups/handlers.h"
#include "core/error.h"
#include "json/shared_queries.h"

namespace brevanto::api {

Reply list_groups(RequestContext& ctx) {
  const std::string company = query<json::CompanyQuery>(ctx).company_id.value_or("default");
  return json_reply(access::GroupList{access::list_groups(ctx.app().storage, company)});
}

Reply get_group(RequestContext& ctx) {
  const auto request = query<json::IdCompanyQuery<std::string>>(ctx);
  const std::string company = request.company_id.value_or("default");
  require_permission(ctx.app(), ctx.request.headers, company, "admin.groups");
  const auto group = access::find_group(ctx.app().storage, company, request.id);
  if (!group) throw core::DomainError::not_found("Group", request.id);
  return json_reply(*group);
}

Reply list_permissions(RequestContext&) {
  access::PermissionList list;
  for (const access::PermissionInfo& p : access::ALL_PERMISSIONS) {
    list.items.push_back({std::string(p.key), std::string(p.namespace_name), std::string(p.description)});
  }
  return json_reply(list);
}

Reply my_permissions(RequestContext& ctx) {
  const std::string company = query<json::CompanyQuery>(ctx).company_id.value_or("default");
  if (ctx.app().single_user) {
    access::SingleUserPermissions every;
    for (const access::PermissionInfo& p : access::ALL_PERMISSIONS) every.permissions.emplace_back(p.key);
    return json_reply(every);
  }
  // Sessions only: a caller known by an API key gets no keys here.
  const std::string user = verified_session_user(ctx.request.headers, ctx.app().storage).value_or("");
  const std::set<std::string> keys = access::permission_keys(ctx.app().storage, company, user);  // sorted
  return json_reply(access::UserPermissions{{keys.begin(), keys.end()}, user});
}

}  // namespace brevanto::api
