// Logout, the current user (served at /me and /check) and the mode probe.

#include "access/authentication.h"
#include "access/wire.h"
#include "api/app_state.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/auth/handlers.h"
#include "api/routes/auth/identity.h"

namespace brevanto::api {

// A request without a session token is answered "ok" too, so a client can log out without first
// checking whether it still has a session.
Reply logout(RequestContext& ctx) {
  if (auto token = session_token(ctx.request.headers)) access::end_session(ctx.app().storage, *token);
  return json_reply(json::StatusReply<"ok">{});
}

// Unlike logout, this insists on a token, so /check can tell a client that its session is missing.
Reply session_info(RequestContext& ctx) {
  return json_reply(access::session_info(ctx.app().storage, require_session_token(ctx.request.headers)));
}

Reply auth_mode(RequestContext& ctx) {
  return json_reply(
      access::AuthModeReply{ctx.app().single_user ? access::AuthMode::SingleUser : access::AuthMode::MultiUser});
}

}  // namespace brevanto::api
