#pragma once
// The administration of identity providers and the reading of one for a login. A provider's
// client secret is stored sealed (see client_secret.h); an older secret stored in clear is
// still read, and the next save stores it sealed.

#include <optional>
#include <string>
#include <string_view>

#include "access/oidc/client.h"
#include "access/oidc/store.h"
#include "integrations/crypto.h"

namespace brevanto::oidc {

// What an administrator sends; absent values take the defaults of a new provider.
struct ProviderSettings {
  std::string id;
  std::string name;
  bool enabled = false;
  std::string issuer_url;
  std::string client_id;
  std::string client_secret;  // kKeepSecret keeps the stored one
  std::optional<std::string> scopes;
  std::optional<bool> auto_create_users;
  std::optional<std::string> default_role;
};

inline constexpr std::string_view kKeepSecret = "__KEEP__";

// Stores the provider (a new one, or in place of the one of the same id) after testing it:
// the issuer address must pass check_issuer_url (Validation "error.oauth.invalid_issuer_url"),
// and the discovery document and key set must load (Validation "error.oauth.discovery_failed",
// the reason logged). kKeepSecret for a provider that has no stored secret: Validation
// "error.oauth.provider_needs_secret". Nothing is stored when a test fails.
void save_provider(const storage::SqliteStorage& storage, const ProviderSettings& settings,
                   const integrations::MasterKey* key, const FetchOptions& fetch);

// NotFound "OAuthProvider" when there is no provider of that id.
void delete_provider(const storage::SqliteStorage& storage, const std::string& id);

// The enabled provider of that id with its secret in clear.
std::optional<EnabledProvider> find_enabled_provider(const storage::SqliteStorage& storage, const std::string& id,
                                                     const integrations::MasterKey* key);

// build_oidc_client for the provider; its failure becomes AuthFailed "OIDC client error: ...".
OidcClient provider_client(const EnabledProvider& provider, const std::string& redirect_uri,
                           const FetchOptions& fetch);

}  // namespace brevanto::oidc
