// Two-factor login: set-up, verification, disabling, and the second login step that turns a
// pending session into a live one.

#include "access/store.h"
#include "api/app_state.h"
#include "audit/writer.h"
#include "api/auth.h"
#include "api/extract.h"
#include "api/permissions/checks.h"
#include "api/routes/auth/handlers.h"
#include "api/routes/auth/identity.h"
#include "api/routes/auth/totp_store.h"
#include "access/password.h"
#include "access/totp.h"
#include "core/error.h"

namespace brevanto::api {
namespace {

struct TotpVerifyBody {
  std::string code;
};
struct TotpDisableBody {
  std::string password;
};
struct TotpLoginBody {
  std::string session_id;
  std::string code;
};

struct Caller2fa {
  std::string user_id;
  std::string username;
};

// The holder of a current session of an active user (the authentication layer already made
// sure the session is verified). An API key matches no session.
Caller2fa session_caller(const RequestContext& ctx) {
  auto token = session_token(ctx.request.headers);
  if (!token) throw core::DomainError::auth_failed("error.auth.no_session");
  std::optional<Caller2fa> caller;
  auto conn = ctx.app().storage.acquire();
  storage::query(
      *conn,
      "SELECT s.user_id, u.username FROM sessions s JOIN users u ON s.user_id = u.id "
      "WHERE s.id = ?1 AND s.expires_at > ?2 AND u.active = 1",
      [&](const storage::Row& row) { caller = Caller2fa{row.text("user_id"), row.text("username")}; }, *token,
      access::now_rfc3339());
  if (!caller) throw core::DomainError::auth_failed("error.auth.invalid_session");
  return *caller;
}

struct TotpState {
  std::optional<std::string> secret;
  bool enabled = false;
};

TotpState totp_state(const storage::SqliteStorage& storage, const std::string& user_id) {
  TotpState state;
  auto conn = storage.acquire();
  storage::query(
      *conn, "SELECT totp_secret, totp_enabled FROM users WHERE id = ?1",
      [&](const storage::Row& row) {
        state.secret = row.opt_text("totp_secret");
        state.enabled = row.opt_integer("totp_enabled").value_or(0) != 0;
      },
      user_id);
  return state;
}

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

// Failed codes of one user, across all of the user's pending sessions; a correct password
// opens a new pending session but does not reset these.
std::string user_code_key(const std::string& user_id) { return "totp-user:" + user_id; }

core::DomainError rate_limited() { return core::DomainError::rate_limited("error.auth.rate_limited"); }
core::DomainError invalid_code() { return core::DomainError::auth_failed("error.auth.invalid_totp"); }

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct JsonRecord<api::TotpVerifyBody> {
  using T = api::TotpVerifyBody;
  static constexpr std::string_view name = "TotpVerifyBody";
  static constexpr MemberDesc members[] = {field<&T::code>("code")};
};
template <>
struct JsonRecord<api::TotpDisableBody> {
  using T = api::TotpDisableBody;
  static constexpr std::string_view name = "TotpDisableBody";
  static constexpr MemberDesc members[] = {field<&T::password>("password")};
};
template <>
struct JsonRecord<api::TotpLoginBody> {
  using T = api::TotpLoginBody;
  static constexpr std::string_view name = "TotpLoginBody";
  static constexpr MemberDesc members[] = {field<&T::session_id>("session_id"), field<&T::code>("code")};
};
}  // namespace brevanto::json

namespace brevanto::api {

Reply totp_setup(RequestContext& ctx) {
  const AppState& app = ctx.app();
  const Caller2fa caller = session_caller(ctx);
  const access::TotpEnrolment enrolment = access::new_totp_enrolment(caller.username);
  // While two-factor login is on, the new secret waits beside the current one until verified.
  const TotpState state = totp_state(app.storage, caller.user_id);
  TotpSecrets secrets{enrolment.secret, std::nullopt};
  if (state.enabled && state.secret) secrets = {open_totp_secrets(app, *state.secret).current, enrolment.secret};
  {
    auto conn = app.storage.acquire();
    storage::execute(*conn, "UPDATE users SET totp_secret = ?2 WHERE id = ?1", caller.user_id,
                     seal_totp_secrets(app, secrets));
  }
  audit::insert_audit_log(app.storage, "system", "totp_setup_started", "user", caller.user_id, std::nullopt);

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
  const Caller2fa caller = session_caller(ctx);
  const TotpState state = totp_state(app.storage, caller.user_id);
  if (!state.secret) throw core::DomainError::validation("error.auth.totp_not_configured");
  const TotpSecrets secrets = open_totp_secrets(app, *state.secret);
  const std::string& candidate = secrets.pending ? *secrets.pending : secrets.current;
  if (!access::verify_totp_code(candidate, body.code)) throw invalid_code();
  {
    auto conn = app.storage.acquire();
    storage::execute(*conn, "UPDATE users SET totp_enabled = 1, totp_secret = ?2 WHERE id = ?1", caller.user_id,
                     seal_totp_secrets(app, TotpSecrets{candidate, std::nullopt}));
  }
  audit::insert_audit_log(app.storage, "system", "totp_enabled", "user", caller.user_id, std::nullopt);
  return status_message("Two-factor authentication has been activated.");
}

Reply totp_disable(RequestContext& ctx) {
  const auto body = json_body<TotpDisableBody>(ctx);
  const AppState& app = ctx.app();
  const Caller2fa caller = session_caller(ctx);
  std::string hash;
  {
    auto conn = app.storage.acquire();
    storage::query(
        *conn, "SELECT password_hash FROM users WHERE id = ?1",
        [&](const storage::Row& row) { hash = row.text("password_hash"); }, caller.user_id);
  }
  if (auto problem = access::phc_string_problem(hash)) {
    throw core::DomainError::internal("Password verification failed: " + *problem);
  }
  if (!verify_argon2(hash, body.password)) throw core::DomainError::auth_failed("error.auth.wrong_password");
  {
    auto conn = app.storage.acquire();
    storage::execute(*conn, "UPDATE users SET totp_enabled = 0, totp_secret = NULL WHERE id = ?1", caller.user_id);
  }
  audit::insert_audit_log(app.storage, "system", "totp_disabled", "user", caller.user_id, std::nullopt);
  return status_message("Two-factor authentication has been disabled.");
}

Reply totp_login(RequestContext& ctx) {
  const auto body = json_body<TotpLoginBody>(ctx);
  const AppState& app = ctx.app();
  RateLimiter& limiter = *app.login_limiter;
  const std::string session_key = "totp:" + body.session_id;
  if (limiter.is_limited(session_key)) throw rate_limited();
  limiter.record_attempt(session_key);

  struct Pending {
    SessionUser user;
    std::string expires_at;
    bool verified;
    std::optional<std::string> secret;
  };
  std::optional<Pending> pending;
  {
    auto conn = app.storage.acquire();
    storage::query(
        *conn,
        "SELECT s.user_id, s.expires_at, s.verified, u.username, u.display_name, u.totp_secret "
        "FROM sessions s JOIN users u ON s.user_id = u.id WHERE s.id = ?1",
        [&](const storage::Row& row) {
          pending = Pending{SessionUser{row.text("user_id"), row.text("username"), row.text("display_name"), {}, {},
                                        std::nullopt},
                            row.text("expires_at"), row.opt_integer("verified").value_or(1) != 0,
                            row.opt_text("totp_secret")};
        },
        body.session_id);
  }
  if (!pending) throw core::DomainError::auth_failed("error.auth.invalid_session");
  if (pending->expires_at < access::now_rfc3339()) throw core::DomainError::auth_failed("error.auth.session_expired");
  if (pending->verified) throw core::DomainError::validation("error.auth.session_already_verified");
  if (!pending->secret) throw core::DomainError::internal("TOTP secret not found");
  SessionUser& user = pending->user;
  const std::string user_key = user_code_key(user.id);
  if (limiter.is_limited(user_key)) throw rate_limited();

  const TotpSecrets secrets = open_totp_secrets(app, *pending->secret);
  if (!access::verify_totp_code(secrets.current, body.code)) {
    limiter.record_attempt(user_key);
    audit::insert_audit_log(app.storage, "system", "totp_login_failed", "user", user.id, "invalid code");
    throw invalid_code();
  }
  limiter.reset(user_key);
  {
    auto conn = app.storage.acquire();
    storage::execute(*conn, "UPDATE sessions SET verified = 1 WHERE id = ?1", body.session_id);
  }
  user.companies = access::linked_companies(app.storage, user.id);
  user.groups = user_group_names(app.storage, user.id);
  audit::insert_audit_log(app.storage, "system", "login_2fa_verified", "user", user.id, user.username);
  return Reply::json(200, session_answer(body.session_id, user));
}

}  // namespace brevanto::api
