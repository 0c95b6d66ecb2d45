#include "access/login.h"

#include <spdlog/spdlog.h>

#include "access/log.h"
#include "access/password.h"
#include "access/store.h"
#include "access/totp.h"
#include "access/totp_store.h"
#include "audit/writer.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/log.h"
#include "core/uuid.h"

namespace brevanto::access {

namespace {

constexpr std::int32_t kLockAfterFailures = 5;
constexpr auto kLockDuration = std::chrono::seconds(900);

core::DomainError rate_limited() { return core::DomainError::rate_limited("error.auth.rate_limited"); }
core::DomainError invalid_credentials() { return core::DomainError::auth_failed("error.auth.invalid_credentials"); }

void audit_user(const storage::SqliteStorage& storage, const std::string& action, const std::string& entity_id,
                const std::optional<std::string>& details) {
  audit::insert_audit_log(storage, "system", action, "user", entity_id, details);
}

// A failed update of the counter never changes the answer.
std::optional<std::int32_t> count_failure_quietly(const storage::SqliteStorage& storage, const std::string& user_id,
                                                  const std::string& locked_until) noexcept {
  try {
    return count_login_failure(storage, user_id, kLockAfterFailures, locked_until);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void clear_failures_quietly(const storage::SqliteStorage& storage, const std::string& user_id) noexcept {
  try {
    clear_login_failures(storage, user_id);
  } catch (const std::exception&) {
  }
}

// A hash made as every password's is, of a password nobody knows: a login for an unknown user
// name checks it, so that it takes as long as a wrong password and the answer's time tells
// nobody which names exist.
const std::string& unknown_user_hash() {
  static const std::string hash = hash_password(core::new_uuid());
  return hash;
}

// A login's attempt held on the limiter keys until its outcome is known; an outcome that ends
// it without saying (a failure of the database, a refusal that is no guess) gives its place back.
class HeldAttempt {
 public:
  HeldAttempt(AttemptCounter& limiter, const std::vector<std::string>& keys) : limiter_(limiter), keys_(keys) {}
  HeldAttempt(const HeldAttempt&) = delete;
  HeldAttempt& operator=(const HeldAttempt&) = delete;
  ~HeldAttempt() { end(false); }
  // `counted`: the attempt was a failed guess at the password.
  void end(bool counted) {
    if (open_) limiter_.release(keys_, counted);
    open_ = false;
  }

 private:
  AttemptCounter& limiter_;
  const std::vector<std::string>& keys_;
  bool open_ = true;
};

// Failed codes of one user, across all of the user's pending sessions; a correct password
// opens a new pending session but does not reset these.
std::string user_code_key(const std::string& user_id) { return "totp-user:" + user_id; }

}  // namespace

LoginOutcome password_login(const storage::SqliteStorage& storage, const LoginAttempt& attempt,
                            AttemptCounter& limiter) {
  const auto log = core::module_logger(kAuthLogTarget);
  const std::string& ip = attempt.ip;
  const std::string user_key = "user:" + attempt.username;

  // The attempt is held on both keys while its password is checked: a burst sent at once gets
  // as many checks as the limit allows, not one per request in flight, while a right password
  // waits for room rather than being refused for the checks of others. Only a failed guess is
  // recorded; every other outcome gives its place back.
  const std::vector<std::string> keys{ip, user_key};
  if (const auto limited = limiter.hold(keys)) {
    if (*limited == 0) {
      log->warn("Login rate-limited for IP {}", ip);
      audit::insert_audit_log(storage, "system", "login_blocked", "ip", ip, "rate limited");
    } else {
      log->warn("Login rate-limited for user {}", attempt.username);
      audit_user(storage, "login_blocked", attempt.username, "rate limited");
    }
    throw rate_limited();
  }
  HeldAttempt held(limiter, keys);

  const auto account = find_login_account(storage, attempt.username);
  if (!account) {
    verify_argon2(unknown_user_hash(), attempt.password);
    held.end(true);
    audit_user(storage, "login_failed", attempt.username, "unknown user, ip=" + ip);
    throw invalid_credentials();
  }
  if (account->locked_until && !account->locked_until->empty() && *account->locked_until > now_rfc3339()) {
    held.end(false);
    log->warn("Login attempt for locked account {} from {}", attempt.username, ip);
    audit_user(storage, "login_blocked", account->id, "account locked");
    throw core::DomainError::auth_failed("error.auth.rate_limited");
  }
  if (!account->active) throw core::DomainError::auth_failed("error.auth.account_deactivated");
  if (auto problem = phc_string_problem(account->password_hash)) {
    throw core::DomainError::auth_failed("Password verification failed: " + *problem);
  }

  if (!verify_argon2(account->password_hash, attempt.password)) {
    held.end(true);
    const std::string locked_until = core::format_rfc3339_utc(core::now() + kLockDuration);
    const std::int32_t attempts = count_failure_quietly(storage, account->id, locked_until)
                                      .value_or(account->failed_login_attempts + 1);
    if (attempts >= kLockAfterFailures) {
      log->warn("Account {} locked until {} after {} failures", attempt.username, locked_until, attempts);
    }
    audit_user(storage, "login_failed", account->id,
               "wrong password, ip=" + ip + ", attempt=" + std::to_string(attempts));
    throw invalid_credentials();
  }

  limiter.reset(ip);
  limiter.reset(user_key);
  held.end(false);
  // A login that finds nothing to clear writes nothing.
  if (account->failed_login_attempts != 0 || account->locked_until) clear_failures_quietly(storage, account->id);
  LoginOutcome outcome{open_session(storage, account->id, !account->totp_enabled), std::nullopt};
  const std::string details = attempt.username + ", ip=" + ip;

  if (account->totp_enabled) {
    audit_user(storage, "login_2fa_pending", account->id, details);
    return outcome;
  }
  outcome.user = SessionUser{account->id, attempt.username, account->display_name, {},
                             linked_companies(storage, account->id), account->locale};
  audit_user(storage, "login", account->id, details);
  outcome.user->groups = user_group_names(storage, account->id);
  return outcome;
}

SessionUser second_factor_login(const storage::SqliteStorage& storage, const integrations::MasterKey* key,
                                const std::string& session_id, const std::string& code, AttemptCounter& limiter) {
  // Every attempt on the session counts, whatever its outcome.
  if (limiter.check_and_record({"totp:" + session_id})) throw rate_limited();

  const auto pending = find_session(storage, session_id);
  if (!pending) throw core::DomainError::auth_failed("error.auth.invalid_session");
  if (pending->expires_at < now_rfc3339()) throw core::DomainError::auth_failed("error.auth.session_expired");
  if (pending->verified != 0) throw core::DomainError::validation("error.auth.session_already_verified");
  if (!pending->totp_secret) throw core::DomainError::internal("TOTP secret not found");
  SessionUser user{pending->user_id, pending->username, pending->display_name, {}, {}, std::nullopt};
  const TotpSecrets secrets = open_totp_secrets(key, *pending->totp_secret);
  // Counted before the code is checked (as the password above), so parallel guesses cannot
  // all pass the test; a right code clears it.
  const std::string user_key = user_code_key(user.id);
  if (limiter.check_and_record({user_key})) throw rate_limited();
  const std::optional<std::int64_t> step = totp_code_step(secrets.current, code);
  if (!step || !claim_totp_step(storage, user.id, *step)) {
    audit_user(storage, "totp_login_failed", user.id, step ? "code already used" : "invalid code");
    throw core::DomainError::auth_failed("error.auth.invalid_totp");
  }
  limiter.reset(user_key);
  mark_session_verified(storage, session_id);
  user.companies = linked_companies(storage, user.id);
  user.groups = user_group_names(storage, user.id);
  audit_user(storage, "login_2fa_verified", user.id, user.username);
  return user;
}

AutoLogin single_user_login(const storage::SqliteStorage& storage, const std::string& ip, AttemptCounter& limiter) {
  auto admin = oldest_active_admin(storage);
  if (!admin) throw core::DomainError::auth_failed("error.auth.no_admin_user");
  // A second factor is never skipped.
  if (admin->totp_enabled) throw core::DomainError::auth_failed("error.auth.single_user_totp_blocked");

  SessionUser& user = admin->user;
  limiter.reset(ip);
  limiter.reset("user:" + user.username);
  clear_failures_quietly(storage, user.id);
  AutoLogin done{open_session(storage, user.id, true), std::move(user)};
  done.user.companies = linked_companies(storage, done.user.id);
  audit_user(storage, "login_single_user", done.user.id, done.user.username + ", ip=" + ip);
  done.user.groups = user_group_names(storage, done.user.id);
  return done;
}

}  // namespace brevanto::access
