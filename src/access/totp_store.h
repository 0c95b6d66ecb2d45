#pragma once
// The stored form of a user's one-time-code secrets (users.totp_secret): "enc:" followed by
// the base64 of the integrations cipher (AES-256-GCM under the master key) over the secret
// texts. A value of plain base32 is an older, unencrypted secret and is still read.
//
// Besides the current secret, the value may hold a pending one: a new set-up made while
// two-factor login is on. Login keeps checking the current secret until the pending one is
// verified, so an abandoned set-up never locks its owner out.

#include <optional>
#include <string>
#include <string_view>

#include "integrations/crypto.h"

namespace brevanto::access {

struct TotpSecrets {
  std::string current;                 // the secret login checks once two-factor login is on
  std::optional<std::string> pending;  // a new set-up awaiting verification
};

// The integrations master key, or null when the server runs without one. Throws
// DomainError::internal "TOTP error: ..." when the key is missing or the cipher fails; the
// texts never hold a secret. A stored value that does not open (sealed under another
// installation's key, or damaged) is Validation "error.auth.totp_setup_again": the user's second
// factor must be set up again, once an administrator has reset it (reset_user_totp).
std::string seal_totp_secrets(const integrations::MasterKey* key, const TotpSecrets& secrets);
TotpSecrets open_totp_secrets(const integrations::MasterKey* key, std::string_view stored);

}  // namespace brevanto::access
