// Password login: two limiter keys (address and user name), a lock after five failures in a
// row, and a full session, or a pending one when the account asks for a one-time code.

#include "access/store.h"
#include "api/app_state.h"
#include "audit/writer.h"
#include "api/auth.h"
#include "api/extract.h"
#include "api/log.h"
#include "api/routes/auth/handlers.h"
#include "api/routes/auth/identity.h"
#include "access/password.h"
#include "core/clock.h"
#include "core/error.h"

namespace brevanto::api {
namespace {

struct LoginRequest {
  std::string username;
  std::string password;
};

constexpr std::int32_t kLockAfterFailures = 5;
constexpr auto kLockDuration = std::chrono::seconds(900);

struct LoginUser {
  std::string id;
  std::string password_hash;
  std::string display_name;
  bool active = false;
  std::int32_t failed_login_attempts = 0;
  std::optional<std::string> locked_until;
  bool totp_enabled = false;
  std::string locale;
};

std::optional<LoginUser> find_user(const storage::SqliteStorage& storage, const std::string& username) {
  std::optional<LoginUser> user;
  auto conn = storage.acquire();
  storage::query(
      *conn,
      "SELECT id, username, password_hash, display_name, active, failed_login_attempts, locked_until, "
      "totp_enabled, locale FROM users WHERE username = ?1",
      [&](const storage::Row& row) {
        user = LoginUser{row.text("id"),
                         row.text("password_hash"),
                         row.text("display_name"),
                         row.integer("active") != 0,
                         static_cast<std::int32_t>(row.integer("failed_login_attempts")),
                         row.opt_text("locked_until"),
                         row.opt_integer("totp_enabled").value_or(0) != 0,
                         row.opt_text("locale").value_or("nl-NL")};
      },
      username);
  return user;
}

// A failed update of the counters never changes the answer.
void write_failure_count(const storage::SqliteStorage& storage, const std::string& user_id, std::int32_t attempts,
                         const std::optional<std::string>& locked_until) noexcept {
  try {
    auto conn = storage.acquire();
    if (locked_until) {
      storage::execute(*conn, "UPDATE users SET failed_login_attempts = ?2, locked_until = ?3 WHERE id = ?1", user_id,
                       attempts, *locked_until);
    } else {
      storage::execute(*conn, "UPDATE users SET failed_login_attempts = ?2 WHERE id = ?1", user_id, attempts);
    }
  } catch (const std::exception&) {
  }
}

void clear_failures(const storage::SqliteStorage& storage, const std::string& user_id) noexcept {
  try {
    auto conn = storage.acquire();
    storage::execute(*conn, "UPDATE users SET failed_login_attempts = 0, locked_until = NULL WHERE id = ?1", user_id);
  } catch (const std::exception&) {
  }
}

core::DomainError rate_limited() { return core::DomainError::rate_limited("error.auth.rate_limited"); }
core::DomainError invalid_credentials() { return core::DomainError::auth_failed("error.auth.invalid_credentials"); }

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct JsonRecord<api::LoginRequest> {
  using T = api::LoginRequest;
  static constexpr std::string_view name = "LoginRequest";
  static constexpr MemberDesc members[] = {field<&T::username>("username"), field<&T::password>("password")};
};
}  // namespace brevanto::json

namespace brevanto::api {

Reply login(RequestContext& ctx) {
  const auto body = json_body<LoginRequest>(ctx);
  const AppState& app = ctx.app();
  const storage::SqliteStorage& storage = app.storage;
  RateLimiter& limiter = *app.login_limiter;
  const auto log = module_logger(kAuthLogTarget);
  const std::string ip = client_ip(ctx.request);
  const std::string user_key = "user:" + body.username;

  if (limiter.is_limited(ip)) {
    log->warn("Login rate-limited for IP {}", ip);
    audit::insert_audit_log(storage, "system", "login_blocked", "ip", ip, "rate limited");
    throw rate_limited();
  }
  if (limiter.is_limited(user_key)) {
    log->warn("Login rate-limited for user {}", body.username);
    audit::insert_audit_log(storage, "system", "login_blocked", "user", body.username, "rate limited");
    throw rate_limited();
  }

  const auto user = find_user(storage, body.username);
  if (!user) {
    limiter.record_attempt(ip);
    limiter.record_attempt(user_key);
    audit::insert_audit_log(storage, "system", "login_failed", "user", body.username, "unknown user, ip=" + ip);
    throw invalid_credentials();
  }
  if (user->locked_until && !user->locked_until->empty() && *user->locked_until > access::now_rfc3339()) {
    log->warn("Login attempt for locked account {} from {}", body.username, ip);
    audit::insert_audit_log(storage, "system", "login_blocked", "user", user->id, "account locked");
    throw core::DomainError::auth_failed("error.auth.rate_limited");
  }
  if (!user->active) throw core::DomainError::auth_failed("error.auth.account_deactivated");
  if (auto problem = access::phc_string_problem(user->password_hash)) {
    throw core::DomainError::auth_failed("Password verification failed: " + *problem);
  }

  if (!verify_argon2(user->password_hash, body.password)) {
    limiter.record_attempt(ip);
    limiter.record_attempt(user_key);
    const std::int32_t attempts = user->failed_login_attempts + 1;
    std::optional<std::string> locked_until;
    if (attempts >= kLockAfterFailures) {
      locked_until = core::format_rfc3339_utc(core::now() + kLockDuration);
      log->warn("Account {} locked until {} after {} failures", body.username, *locked_until, attempts);
    }
    write_failure_count(storage, user->id, attempts, locked_until);
    audit::insert_audit_log(storage, "system", "login_failed", "user", user->id,
                     "wrong password, ip=" + ip + ", attempt=" + std::to_string(attempts));
    throw invalid_credentials();
  }

  limiter.reset(ip);
  limiter.reset(user_key);
  clear_failures(storage, user->id);
  const std::string session_id = open_session(storage, user->id, !user->totp_enabled);
  const std::string details = body.username + ", ip=" + ip;

  if (user->totp_enabled) {
    audit::insert_audit_log(storage, "system", "login_2fa_pending", "user", user->id, details);
    json::Writer w;
    w.begin_object();
    w.key("status");
    w.string("requires_2fa");
    w.key("session_id");
    w.string(session_id);
    w.key("message");
    w.string("TOTP verification required");
    w.end_object();
    return Reply::json(200, w.take());
  }

  SessionUser answer{user->id, body.username, user->display_name, {}, access::linked_companies(storage, user->id),
                     user->locale};
  audit::insert_audit_log(storage, "system", "login", "user", user->id, details);
  answer.groups = user_group_names(storage, user->id);
  return Reply::json(200, session_answer(session_id, answer));
}

}  // namespace brevanto::api
