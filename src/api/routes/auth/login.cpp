// Password login, the second login step with a one-time code, and the automatic login of
// single-user mode. The rules are access/login.h; here the client address and the answers.

#include "access/login.h"
#include "access/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/log.h"
#include "api/replies.h"
#include "api/routes/auth/bodies.h"
#include "api/routes/auth/handlers.h"
#include "api/routes/auth/identity.h"
#include "core/error.h"
#include "net/address.h"

namespace brevanto::api {

Reply login(RequestContext& ctx) {
  auto body = json_body<LoginRequest>(ctx);
  const AppState& app = ctx.app();
  LimiterCounter limiter(*app.login_limiter);
  const auto outcome = access::password_login(
      app.storage, {std::move(body.username), std::move(body.password), client_ip(ctx)}, limiter);
  if (!outcome.user) return json_reply(access::SecondFactorPending{outcome.session_id});
  return json_reply(access::LoggedIn{outcome.session_id, *outcome.user});
}

Reply totp_login(RequestContext& ctx) {
  const auto body = json_body<TotpLoginBody>(ctx);
  const AppState& app = ctx.app();
  LimiterCounter limiter(*app.login_limiter);
  return json_reply(access::LoggedIn{
      body.session_id, access::second_factor_login(app.storage, master_key(app), body.session_id, body.code, limiter)});
}

// Served to clients on this machine only: a single-user installation that is reachable over
// the network must not hand its administrator to anyone who asks.
Reply auto_login(RequestContext& ctx) {
  const AppState& app = ctx.app();
  if (!app.single_user) throw core::DomainError::auth_failed("error.auth.single_user_disabled");
  const std::string ip = client_ip(ctx);
  // A request that a proxy forwards is no local client's, whether the proxy is trusted or not.
  const Headers& headers = ctx.request.headers;
  const bool forwarded = find_header(headers, "x-forwarded-for") || find_header(headers, "x-real-ip");
  if (!net::is_loopback_address(ip) || forwarded) {
    module_logger(kAuthLogTarget)->warn("Automatic login refused for non-local client {}", ip);
    throw core::DomainError::auth_failed("error.auth.single_user_local_only");
  }
  LimiterCounter limiter(*app.login_limiter);
  const auto done = access::single_user_login(app.storage, ip, limiter);
  return json_reply(access::LoggedIn{done.session_id, done.user});
}

}  // namespace brevanto::api
