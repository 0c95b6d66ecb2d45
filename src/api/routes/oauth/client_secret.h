#pragma once
// The stored form of a provider's client secret (oauth_providers.client_secret): "enc:"
// followed by the base64 of the integrations cipher (AES-256-GCM under the master key) over
// the secret. Any other value is an older secret stored in clear; it is still read, and the
// next save stores it sealed. It stays here because the cipher lives in integrations, above
// the access library that stores the providers.

#include "access/oidc/providers.h"

namespace brevanto::api {

struct AppState;

// Sealing and opening under the installation's master key. Both throw DomainError::internal
// "OIDC secret error: ..." when the master key is missing or the cipher fails; the texts never
// hold the secret. The cipher refers to the state, which must outlive it.
oidc::SecretCipher client_secret_cipher(const AppState& app);

}  // namespace brevanto::api
