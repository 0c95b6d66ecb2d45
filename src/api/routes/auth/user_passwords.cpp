// An administrator sets another user's password, or has a temporary one made up and handed
// back once (sessions, API keys, lockout and two-factor settings stay as they are), or resets a
// user's second factor so that it can be set up again.

#include "access/user_admin.h"
#include "access/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/auth/bodies.h"
#include "api/routes/auth/handlers.h"
#include "api/routes/auth/identity.h"

namespace brevanto::api {
namespace {

constexpr std::string_view kUserPasswordsPermission = "admin.users";

}  // namespace

Reply set_user_password(RequestContext& ctx) {
  const auto body = json_body<ChangePasswordBody>(ctx);
  require_installation_permission(ctx.app(), ctx.request.headers, kUserPasswordsPermission);
  access::set_user_password(ctx.app().storage, body.user_id, body.new_password,
                            session_token(ctx.request.headers).value_or(""));
  return json_reply(json::StatusReply<"password_changed">{});
}

Reply reset_user_password(RequestContext& ctx) {
  const auto body = json_body<AdminResetPasswordBody>(ctx);
  const std::string admin = require_installation_permission(ctx.app(), ctx.request.headers, kUserPasswordsPermission);
  // The temporary password exists in clear only in this answer: stored as its hash, never logged.
  const std::string temporary = access::reset_user_password(ctx.app().storage, body.user_id, admin,
                                                            session_token(ctx.request.headers).value_or(""));

  return json_reply(access::TemporaryPasswordMade{temporary});
}

Reply reset_user_totp(RequestContext& ctx) {
  const auto body = json_body<AdminResetPasswordBody>(ctx);
  const std::string admin = require_installation_permission(ctx.app(), ctx.request.headers, kUserPasswordsPermission);
  access::reset_user_totp(ctx.app().storage, body.user_id, admin, session_token(ctx.request.headers).value_or(""));
  return json_reply(json::StatusReply<"totp_reset">{});
}

}  // namespace brevanto::api
