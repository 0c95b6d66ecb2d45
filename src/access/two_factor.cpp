/*
 * Lets the holder of a session set up, confirm and switch off two-factor login. Each operation
 * first resolves the session to a user, then reads or changes that user's stored secret, and ends
 * with an audit entry. Set-up stores a new secret without turning anything on; verification proves
 * the user can produce its codes and only then enables it. While two-factor login is on, a new
 * secret waits as pending beside the current one.
 */
#include "access/two_factor.h"

#include "access/password.h"
#include "access/store.h"
#include "access/totp.h"
#include "access/totp_store.h"
#include "audit/writer.h"
#include "core/error.h"

namespace brevanto::access {

namespace {

void audit_user(const storage::SqliteStorage& storage, const std::string& action, const std::string& user_id) {
  audit::insert_audit_log(storage, "system", action, "user", user_id, std::nullopt);
}

}  // namespace

SessionHolder require_session_holder(const storage::SqliteStorage& storage, const std::string& session_id) {
  auto holder = session_holder(storage, session_id);
  if (!holder) throw core::DomainError::auth_failed("error.auth.invalid_session");
  return *holder;
}

TotpEnrolment start_totp_setup(const storage::SqliteStorage& storage, const integrations::MasterKey* key,
                               const std::string& session_id) {
  const SessionHolder caller = require_session_holder(storage, session_id);
  TotpEnrolment enrolment = new_totp_enrolment(caller.username);
  const TotpColumns state = totp_columns(storage, caller.user_id);
  TotpSecrets secrets{enrolment.secret, std::nullopt};
  // With two-factor login on, the current secret is kept and the new one becomes pending,
  // replacing an earlier pending one. Otherwise the new secret simply takes the place of whatever
  // was stored.
  if (state.enabled && state.secret) secrets = {open_totp_secrets(key, *state.secret).current, enrolment.secret};
  store_totp_secret(storage, caller.user_id, seal_totp_secrets(key, secrets));
  audit_user(storage, "totp_setup_started", caller.user_id);
  return enrolment;
}

void verify_totp_setup(const storage::SqliteStorage& storage, const integrations::MasterKey* key,
                       const std::string& session_id, const std::string& code) {
  const SessionHolder caller = require_session_holder(storage, session_id);
  const TotpColumns state = totp_columns(storage, caller.user_id);
  if (!state.secret) throw core::DomainError::validation("error.auth.totp_not_configured");
  const TotpSecrets secrets = open_totp_secrets(key, *state.secret);
  // A pending secret takes precedence, so a code from the old secret does not confirm a new
  // set-up.
  const std::string& candidate = secrets.pending ? *secrets.pending : secrets.current;
  const std::optional<std::int64_t> step = totp_code_step(candidate, code);
  if (!step) throw core::DomainError::auth_failed("error.auth.invalid_totp");
  // The verified secret becomes the current one and the pending place is emptied.
  enable_totp(storage, caller.user_id, seal_totp_secrets(key, TotpSecrets{candidate, std::nullopt}));
  // Records the step as used, so that the code just given does not serve for a login as well.
  record_totp_step(storage, caller.user_id, *step);
  audit_user(storage, "totp_enabled", caller.user_id);
}

void disable_two_factor(const storage::SqliteStorage& storage, const std::string& session_id,
                        const std::string& password) {
  const SessionHolder caller = require_session_holder(storage, session_id);
  const std::string hash = password_hash_of(storage, caller.user_id).value_or("");
  // A stored hash that cannot be read is reported as an internal error, not as a wrong password.
  if (auto problem = phc_string_problem(hash)) {
    throw core::DomainError::internal("Password verification failed: " + *problem);
  }
  if (!verify_argon2(hash, password)) throw core::DomainError::auth_failed("error.auth.wrong_password");
  disable_totp(storage, caller.user_id);
  audit_user(storage, "totp_disabled", caller.user_id);
}

}  // namespace brevanto::access
