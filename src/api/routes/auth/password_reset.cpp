// Password reset by mail (the rules are access/password_reset.h). Both routes are limited per
// client address; the request for a code answers the same way for known and unknown addresses.

#include "access/password_reset.h"
#include "access/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/replies.h"
#include "api/routes/auth/bodies.h"
#include "api/routes/auth/handlers.h"
#include "api/routes/auth/identity.h"
#include "core/error.h"

namespace brevanto::api {
namespace {

// Every attempt that passes counts, whatever its outcome; the test and the record are one step.
void limit(const RequestContext& ctx, std::string_view route) {
  if (ctx.app().login_limiter->check_and_record(route, client_ip(ctx))) {
    throw core::DomainError::rate_limited("error.auth.rate_limited");
  }
}

}  // namespace

Reply forgot_password(RequestContext& ctx) {
  const auto body = json_body<ForgotPasswordBody>(ctx);
  limit(ctx, "forgot");
  const storage::SqliteStorage& storage = ctx.app().storage;
  access::request_password_reset(storage, body.email);
  return json_reply(access::PasswordResetRequested{});
}

Reply reset_password_with_token(RequestContext& ctx) {
  const auto body = json_body<ResetPasswordTokenBody>(ctx);
  limit(ctx, "reset");
  const storage::SqliteStorage& storage = ctx.app().storage;
  access::reset_password_with_code(storage, body.token, body.new_password);
  return json_reply(access::PasswordResetDone{});
}

}  // namespace brevanto::api
