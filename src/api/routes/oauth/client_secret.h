#pragma once
// The stored form of a provider's client secret (oauth_providers.client_secret): "enc:"
// followed by the base64 of the integrations cipher (AES-256-GCM under the master key) over
// the secret. Any other value is an older secret stored in clear; it is still read, and the
// next save stores it sealed.

#include <string>
#include <string_view>

namespace brevanto::api {

struct AppState;

// Throw DomainError::internal "OIDC secret error: ..." when the master key is missing or the
// cipher fails; the texts never hold the secret.
std::string seal_client_secret(const AppState& app, std::string_view secret);
std::string open_client_secret(const AppState& app, std::string_view stored);

}  // namespace brevanto::api
