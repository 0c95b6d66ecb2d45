#pragma once
// The consent rows of the PSD2 bank connections (`psd2_consents`): one row per attempt,
// created 'pending' with a random state, then completed once by the bank's redirect to
// 'active' (with the bank token) or 'failed' (with a short reason).
//
// The bank tokens are secrets: they are stored sealed under the integrations master key and
// opened only by latest_active_consent, for the sync that sends them. A stored value that does
// not open counts as no token.
//
// Every database failure throws IntegrationError Storage with the database's message.

#include <cstdint>
#include <optional>
#include <string>

#include "integrations/crypto.h"
#include "storage/sqlite_storage.h"

namespace brevanto::integrations::providers {

struct NewConsent {
  std::string id;     // "psd2_" and 32 hexadecimal digits
  std::string state;  // 64 hexadecimal digits from the secure random source
};
NewConsent create_psd2_consent(const storage::SqliteStorage& storage, const std::string& company_id,
                               const std::string& integration_id, const std::string& provider,
                               const std::string& bank_id);

// The id of the authorisation request a provider made for a pending consent (not a token).
void set_psd2_consent_request_id(const storage::SqliteStorage& storage, const std::string& consent_id,
                                 const std::string& request_id);

// The pending consent a callback's state names.
struct PendingConsent {
  std::string id;
  std::string company_id;
  std::string integration_id;
  std::string provider;
  std::string bank_id;
};
std::optional<PendingConsent> find_pending_consent(const storage::SqliteStorage& storage, const std::string& state);

// Both complete a consent only while it is pending, and answer false when it no longer was
// (another callback completed it first), so a consent is completed once.
// Activation seals the token and sets the expiry 90 days ahead; the unique index of active
// consents may refuse it (Storage).
bool activate_psd2_consent(const storage::SqliteStorage& storage, const MasterKey& key, const std::string& consent_id,
                           const std::string& token);
bool mark_psd2_consent_failed(const storage::SqliteStorage& storage, const std::string& consent_id,
                              const std::string& reason);

// The newest active consent of the integration: its bank account and its token (none when the
// value is absent or does not open under the key, or no key is given).
struct ActiveConsent {
  std::optional<std::string> token;
  std::string bank_id;
};
std::optional<ActiveConsent> latest_active_consent(const storage::SqliteStorage& storage, const MasterKey* key,
                                                   const std::string& company_id, const std::string& integration_id);

}  // namespace brevanto::integrations::providers
