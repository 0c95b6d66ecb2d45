/*
 * Lets the holder of a session change the password or locale of the account behind it. Both
 * changes first resolve the session to its user through require_session_user, then check the new
 * value, write it and add an audit row. The password change also proves the current password and
 * replaces the hash in one transaction with the removal of sessions.
 */
#include "access/own_account.h"

#include "access/password.h"
#include "access/store.h"
#include "audit/writer.h"
#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::access {

namespace {

constexpr std::size_t kMaxLocaleBytes = 32;

bool current_password_matches(const std::string& stored, const std::string& given) {
  // The shape is checked first because verify_argon2 answers false both for a wrong password and
  // for a hash it cannot parse. The comparison below depends on the exact wording that
  // phc_string_problem returns; rewording it there would turn that case into an internal error.
  if (auto problem = phc_string_problem(stored)) {
    // A hash of another algorithm is just not this password; a damaged column is a fault.
    if (*problem == "unsupported algorithm") return false;
    throw core::DomainError::internal("Password verification failed", {*problem});
  }
  return verify_argon2(stored, given);
}

}  // namespace

std::string require_session_user(const storage::SqliteStorage& storage, const std::string& session_id) {
  auto user = current_session_user(storage, session_id);
  if (!user) throw core::DomainError::auth_failed("error.auth.invalid_session");
  return *user;
}

void change_own_password(const storage::SqliteStorage& storage, const std::string& session_id,
                         const std::string& current_password, const std::string& new_password) {
  const std::string user = require_session_user(storage, session_id);
  if (new_password.size() < kMinPasswordBytes) throw core::DomainError::validation("error.auth.password_min_length");
  const auto stored = password_hash_of(storage, user);
  if (!stored) throw core::DomainError::storage("user row not found");
  if (!current_password_matches(*stored, current_password)) {
    // Written before the throw, which leaves the function.
    audit::insert_audit_log(storage, "system", "change_own_password_failed", "user", user, "wrong current password");
    throw core::DomainError::auth_failed("error.auth.wrong_password");
  }
  // Hashed before the transaction begins, so that the slow, memory-heavy work does not hold it
  // open.
  const std::string hash = hash_password(new_password);
  {
    auto tx = storage.begin();
    set_password_hash(tx.conn(), user, hash);
    // The id of the present session is passed so that the user stays logged in here. Sharing the
    // transaction with the new hash keeps the password from changing while the old sessions live
    // on.
    delete_user_sessions(tx.conn(), user, session_id);
    tx.commit();
  }
  audit::insert_audit_log(storage, "system", "change_own_password", "user", user, std::nullopt);
}

std::string change_own_locale(const storage::SqliteStorage& storage, const std::string& session_id,
                              const std::string& locale) {
  const std::string user = require_session_user(storage, session_id);
  std::string trimmed(core::trim(locale));
  // The limit counts bytes after trimming, so surrounding blanks do not use it up.
  if (trimmed.empty() || trimmed.size() > kMaxLocaleBytes) {
    throw core::DomainError::validation("error.auth.invalid_locale");
  }
  set_locale(storage, user, trimmed);
  audit::insert_audit_log(storage, "system", "change_own_locale", "user", user, trimmed);
  return trimmed;
}

}  // namespace brevanto::access
