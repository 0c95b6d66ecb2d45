// Two-factor login: set-up, verification and disabling (the second login step is in
// login.cpp). The rules are access/two_factor.h.

#include "access/two_factor.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/routes/auth/bodies.h"
#include "api/routes/auth/handlers.h"
#include "api/routes/auth/identity.h"

namespace brevanto::api {
namespace {

Reply status_message(std::string_view message) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("ok");
  w.key("message");
  w.string(message);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace

Reply totp_setup(RequestContext& ctx) {
  const AppState& app = ctx.app();
  const std::string session = require_session_token(ctx.request.headers);
  const access::TotpEnrolment enrolment = access::start_totp_setup(app.storage, master_key(app), session);
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("ok");
  w.key("secret");
  w.string(enrolment.secret);
  w.key("qr_uri");
  w.string(enrolment.qr_uri);
  w.key("qr_image");
  w.string(enrolment.qr_image);
  w.key("message");
  w.string("Scan the QR code with your authenticator app and enter the code to activate 2FA.");
  w.end_object();
  return Reply::json(200, w.take());
}

Reply totp_verify(RequestContext& ctx) {
  const auto body = json_body<TotpVerifyBody>(ctx);
  const AppState& app = ctx.app();
  const std::string session = require_session_token(ctx.request.headers);
  access::verify_totp_setup(app.storage, master_key(app), session, body.code);
  return status_message("Two-factor authentication has been activated.");
}

Reply totp_disable(RequestContext& ctx) {
  const auto body = json_body<TotpDisableBody>(ctx);
  const AppState& app = ctx.app();
  const std::string session = require_session_token(ctx.request.headers);
  access::disable_two_factor(app.storage, session, body.password);
  return status_message("Two-factor authentication has been disabled.");
}

}  // namespace brevanto::api
