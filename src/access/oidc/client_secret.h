#pragma once
// The stored form of a provider's client secret (oauth_providers.client_secret): "enc:"
// followed by the base64 of the integrations cipher (AES-256-GCM under the master key) over
// the secret. Any other value is an older secret stored in clear; it is still read, and the
// next save stores it sealed.

#include <string>
#include <string_view>

#include "integrations/crypto.h"

namespace brevanto::oidc {

// Sealing and opening under the installation's master key (null when the server has none).
// Both throw DomainError::internal "OIDC secret error: ..." when the key is missing or the
// cipher fails; the texts never hold the secret. A secret in clear opens without a key. A sealed
// secret that does not open (sealed under another installation's key, or damaged) is Validation
// "error.oauth.client_secret_unreadable": the provider's client secret must be entered again.
std::string seal_client_secret(const integrations::MasterKey* key, std::string_view secret);
std::string open_client_secret(const integrations::MasterKey* key, std::string_view stored);

}  // namespace brevanto::oidc
