#pragma once
// Setting up, verifying and switching off two-factor login, for the holder of a live session.
// While two-factor login is on, a new set-up waits beside the current secret until it is
// verified, so an abandoned set-up never locks its owner out.

#include <string>

#include "access/model.h"
#include "access/store.h"
#include "access/totp.h"
#include "integrations/crypto.h"
#include "storage/sqlite_storage.h"

namespace brevanto::access {

// The holder of an unexpired session of an active user (the authentication layer already
// made sure it is verified); throws AuthFailed "error.auth.invalid_session" for any other.
SessionHolder require_session_holder(const storage::SqliteStorage& storage, const std::string& session_id);

// A fresh secret for the session's user, stored sealed (as the pending one while two-factor
// login is on); returns its enrolment material.
TotpEnrolment start_totp_setup(const storage::SqliteStorage& storage, const integrations::MasterKey* key,
                               const std::string& session_id);

// Turns two-factor login on with the pending (else the current) secret when the code is
// right; that code is then used up for login. Throws Validation "error.auth.totp_not_configured",
// AuthFailed "error.auth.invalid_totp".
void verify_totp_setup(const storage::SqliteStorage& storage, const integrations::MasterKey* key,
                       const std::string& session_id, const std::string& code);

// Turns it off and forgets the secrets, given the user's password. Throws AuthFailed
// "error.auth.wrong_password", Internal "Password verification failed: ..." for a damaged hash.
void disable_two_factor(const storage::SqliteStorage& storage, const std::string& session_id,
                        const std::string& password);

}  // namespace brevanto::access
