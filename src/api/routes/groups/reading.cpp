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
#include "api/routes/groups/handlers.h"
#include "core/error.h"
#include "json/shared_queries.h"

namespace brevanto::api {

Reply list_groups(RequestContext& ctx) {
  const std::string company = query<json::CompanyQuery>(ctx).company_id.value_or("default");
  const auto groups = access::list_groups(ctx.app().storage, company);
  json::Writer w;
  w.begin_object();
  w.key("items");
  json::write_value(w, groups);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply get_group(RequestContext& ctx) {
  const auto request = query<json::IdCompanyQuery<std::string>>(ctx);
  const std::string company = request.company_id.value_or("default");
  require_permission(ctx.app(), ctx.request.headers, company, "admin.groups");
  const auto group = access::find_group(ctx.app().storage, company, request.id);
  if (!group) throw core::DomainError::not_found("Group", request.id);
  return Reply::json(200, json::to_json(*group));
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
    const std::string user = verified_session_user(ctx.request.headers, ctx.app().storage).value_or("");
    const std::set<std::string> keys = access::permission_keys(ctx.app().storage, company, user);  // sorted
    json::write_value(w, std::vector<std::string>(keys.begin(), keys.end()));
    w.key("user_id");
    w.string(user);
  }
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api
