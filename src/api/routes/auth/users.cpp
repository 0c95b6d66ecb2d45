// User administration for holders of "admin.users" in company "default": the list of every
// account, creation, update and deletion. The rules (the last-administrator guard among them)
// are access/user_admin.h.

#include "access/user_admin.h"
#include "access/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/auth/bodies.h"
#include "api/routes/auth/handlers.h"
#include "api/routes/auth/identity.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

constexpr std::string_view kUsersPermission = "admin.users";

}  // namespace

Reply list_users(RequestContext& ctx) {
  // Called for its refusal only, and before the storage is read, so that a caller without the
  // right gets no list.
  require_installation_permission(ctx.app(), ctx.request.headers, kUsersPermission);
  return json_reply(access::UserList{access::list_users(ctx.app().storage)});
}

Reply create_user(RequestContext& ctx) {
  // Not const, unlike the body in update_user, so that its texts and lists can be moved into the
  // new account.
  auto body = json_body<CreateUserBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  require_installation_permission(ctx.app(), ctx.request.headers, kUsersPermission);
  // The braces are filled by position: username, password, display name, companies, groups. The
  // moved members of body must not be read after this call.
  const std::string id =
      access::create_user(storage, {std::move(body.username), std::move(body.password), std::move(body.display_name),
                                    std::move(body.companies), std::move(body.groups)});
  return json_reply(json::Created{id});
}

Reply update_user(RequestContext& ctx) {
  const auto body = json_body<UpdateUserBody>(ctx);
  require_installation_permission(ctx.app(), ctx.request.headers, kUsersPermission);
  // Also by position: display name, active, email.
  access::update_user(ctx.app().storage, body.id, {body.display_name, body.active, body.email});
  return json_reply(json::StatusReply<"updated">{});
}

Reply delete_user(RequestContext& ctx) {
  const auto target = query<json::IdQuery<json::OptText>>(ctx);
  require_installation_permission(ctx.app(), ctx.request.headers, kUsersPermission);
  // A missing id is not refused here; value_or passes a default on, and access::delete_user
  // decides what becomes of it.
  access::delete_user(ctx.app().storage, target.id.value_or(""));
  return json_reply(json::StatusReply<"deleted">{});
}

}  // namespace brevanto::api
