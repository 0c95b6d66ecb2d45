// A user's group memberships in one company and the list of companies the user may open,
// each replaced whole by a holder of "admin.users" in company "default".

#include "access/user_admin.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/routes/auth/bodies.h"
#include "api/routes/auth/handlers.h"

namespace brevanto::api {
namespace {

constexpr std::string_view kUserAccessPermission = "admin.users";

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

}  // namespace

Reply set_user_groups(RequestContext& ctx) {
  const auto body = json_body<SetUserGroupsBody>(ctx);
  require_installation_permission(ctx.app(), ctx.request.headers, kUserAccessPermission);
  access::set_user_groups(ctx.app().storage, body.user_id, body.company_id.value_or("default"), body.groups);
  return Reply::json(200, updated_answer("groups", body.groups.size()));
}

Reply set_user_companies(RequestContext& ctx) {
  const auto body = json_body<SetCompaniesBody>(ctx);
  require_installation_permission(ctx.app(), ctx.request.headers, kUserAccessPermission);
  access::replace_user_companies(ctx.app().storage, body.user_id, body.companies);
  return Reply::json(200, updated_answer("companies", body.companies.size()));
}

}  // namespace brevanto::api
