// A user's group memberships in one company and the list of companies the user may open,
// each replaced whole by a holder of "admin.users" in company "default".

#include "access/user_admin.h"
#include "access/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/auth/bodies.h"
#include "api/routes/auth/handlers.h"

namespace brevanto::api {
namespace {

constexpr std::string_view kUserAccessPermission = "admin.users";

}  // namespace

Reply set_user_groups(RequestContext& ctx) {
  const auto body = json_body<SetUserGroupsBody>(ctx);
  require_installation_permission(ctx.app(), ctx.request.headers, kUserAccessPermission);
  access::set_user_groups(ctx.app().storage, body.user_id, body.company_id.value_or("default"), body.groups);
  return json_reply(access::UserGroupsSet{body.groups.size()});
}

Reply set_user_companies(RequestContext& ctx) {
  const auto body = json_body<SetCompaniesBody>(ctx);
  require_installation_permission(ctx.app(), ctx.request.headers, kUserAccessPermission);
  access::replace_user_companies(ctx.app().storage, body.user_id, body.companies);
  return json_reply(access::UserCompaniesSet{body.companies.size()});
}

}  // namespace brevanto::api
