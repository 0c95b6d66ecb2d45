#pragma once
// Logging in: by password (two limiter keys, the address and the user name, and a lock of the
// account after five failures in a row), the second step with a one-time code that turns a
// pending session into a live one, and the automatic login of single-user mode. Each writes
// its audit rows through the sink as it goes.
//
//   LimiterCounter counter(*app.login_limiter);            // the caller's in-memory limiter
//   auto done = access::password_login(storage, {name, password, ip}, counter, sink);
//   if (!done.user) ...                                     // a one-time code is due

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "access/model.h"
#include "integrations/crypto.h"
#include "storage/sqlite_storage.h"

namespace brevanto::access {

// Recent attempts per key, kept by the caller in memory (the server's login limiter).
class AttemptCounter {
 public:
  // Tests the keys in order and, when none is limited, records one attempt on each, as one
  // step: parallel attempts cannot all pass the test before any of them is recorded. The index
  // of the first limited key (nothing recorded then).
  virtual std::optional<std::size_t> check_and_record(const std::vector<std::string>& keys) = 0;
  // Holds an attempt on each key while its outcome is not known (a password being checked):
  // parallel attempts cannot all pass while held ones fill the limit, yet a held attempt never
  // refuses one, which waits for room instead. The index of the first limited key (nothing held
  // then).
  virtual std::optional<std::size_t> hold(const std::vector<std::string>& keys) = 0;
  // Ends a held attempt, recorded on each key when it counts (a failed guess).
  virtual void release(const std::vector<std::string>& keys, bool counted) = 0;
  virtual void reset(const std::string& key) = 0;

 protected:
  ~AttemptCounter() = default;
};

struct LoginAttempt {
  std::string username;
  std::string password;
  std::string ip;  // the client address, for the limiter key and the audit details
};

struct LoginOutcome {
  std::string session_id;
  // The logged-in user; nothing when the session waits for a one-time code (not verified).
  std::optional<SessionUser> user;
};

// Throws RateLimited "error.auth.rate_limited" for a limited address or user name; AuthFailed
// "error.auth.invalid_credentials" for an unknown user or a wrong password,
// "error.auth.rate_limited" while the account is locked, "error.auth.account_deactivated",
// "Password verification failed: ..." for a stored hash that is no PHC string. A failure
// counts against both limiter keys and the account; a success clears all three.
LoginOutcome password_login(const storage::SqliteStorage& storage, const LoginAttempt& attempt,
                            AttemptCounter& limiter);

// The second step: the code of the pending session's user. The session key counts every
// attempt, the user key every checked code across all of the user's pending sessions until a
// right one clears it. Throws
// RateLimited "error.auth.rate_limited"; AuthFailed "error.auth.invalid_session",
// "error.auth.session_expired", "error.auth.invalid_totp"; Validation
// "error.auth.session_already_verified"; Internal "TOTP secret not found".
SessionUser second_factor_login(const storage::SqliteStorage& storage, const integrations::MasterKey* key,
                                const std::string& session_id, const std::string& code, AttemptCounter& limiter);

struct AutoLogin {
  std::string session_id;
  SessionUser user;
};
// A session of the oldest active administrator without a password (the caller has made sure
// it is single-user mode and a local client). Throws AuthFailed "error.auth.no_admin_user",
// or "error.auth.single_user_totp_blocked" when that administrator uses a one-time code.
AutoLogin single_user_login(const storage::SqliteStorage& storage, const std::string& ip, AttemptCounter& limiter);

}  // namespace brevanto::access
