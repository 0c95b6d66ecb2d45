// Two-factor login: set-up, verification and disabling (the second login step is in
// login.cpp). The rules are access/two_factor.h.

#include "access/two_factor.h"
#include "access/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/auth/bodies.h"
#include "api/routes/auth/handlers.h"
#include "api/routes/auth/identity.h"

namespace brevanto::api {

// The caller is identified by the session token from the headers alone; a request without a usable
// one ends in require_session_token, before any set-up is started.
Reply totp_setup(RequestContext& ctx) {
  const AppState& app = ctx.app();
  const std::string session = require_session_token(ctx.request.headers);
  return json_reply(access::start_totp_setup(app.storage, master_key(app), session));
}

Reply totp_verify(RequestContext& ctx) {
  const auto body = json_body<TotpVerifyBody>(ctx);
  const AppState& app = ctx.app();
  const std::string session = require_session_token(ctx.request.headers);
  // Nothing is returned to test: the reply below goes out whenever this call comes back, so a
  // refused code has to leave it as an exception.
  access::verify_totp_setup(app.storage, master_key(app), session, body.code);
  return json_reply(access::TwoFactorActivated{});
}

Reply totp_disable(RequestContext& ctx) {
  const auto body = json_body<TotpDisableBody>(ctx);
  const AppState& app = ctx.app();
  const std::string session = require_session_token(ctx.request.headers);
  // Unlike the two handlers above this passes no master key; switching off rests on the session
  // and the password in the body.
  access::disable_two_factor(app.storage, session, body.password);
  return json_reply(access::TwoFactorDisabled{});
}

}  // namespace brevanto::api
