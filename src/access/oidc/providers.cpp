/*
 * Sits between the stored provider rows and the OIDC client, and is where client secrets pass
 * between their stored and clear forms. Saving tests the settings with a real client before it
 * seals the secret and writes the row. Reading for a login opens the secret, and provider_client
 * then builds the client from the result.
 */
#include "access/oidc/providers.h"

#include <spdlog/spdlog.h>

#include "access/oidc/client_secret.h"
#include "access/oidc/error.h"
#include "core/error.h"
#include "core/log.h"

namespace brevanto::oidc {
namespace {

// The target the provider routes have always logged under; it never sees a client secret.
constexpr const char* kLogTarget = "brevanto_api::routes::oauth";

// The save only tests the provider; no login goes to this address.
constexpr std::string_view kPlaceholderRedirect = "http://localhost/callback";

}  // namespace

void save_provider(const storage::SqliteStorage& storage, const ProviderSettings& settings,
                   const integrations::MasterKey* key, const FetchOptions& fetch) {
  check_issuer_url(settings.issuer_url, fetch);

  std::string secret = settings.client_secret;
  // The stored secret is opened rather than copied, since the test below needs it in clear; it is
  // sealed again on saving.
  if (secret == kKeepSecret) {
    const std::optional<std::string> stored = stored_client_secret(storage, settings.id);
    if (!stored) throw core::DomainError::validation("error.oauth.provider_needs_secret");
    secret = open_client_secret(key, *stored);
  }

  // The client is built only to see whether that succeeds, and is then discarded. The reason goes
  // to the log, while the caller gets just the error key.
  try {
    build_oidc_client(settings.issuer_url, settings.client_id, secret, kPlaceholderRedirect, fetch);
  } catch (const Error& e) {
    core::module_logger(kLogTarget)->warn("OIDC discovery failed for '{}': {}", settings.issuer_url, e.what());
    throw core::DomainError::validation("error.oauth.discovery_failed");
  }

  // Absent settings take these defaults on an update as well: saving an existing provider without
  // scopes replaces its scopes with "openid email profile".
  save_provider_row(
      storage, ProviderRow{settings.id, settings.name, settings.enabled, settings.issuer_url, settings.client_id,
                           seal_client_secret(key, secret), settings.scopes.value_or("openid email profile"),
                           settings.auto_create_users.value_or(false), settings.default_role.value_or("Boekhouder")});
}

void delete_provider(const storage::SqliteStorage& storage, const std::string& id) {
  if (!delete_provider_row(storage, id)) throw core::DomainError::not_found("OAuthProvider", id);
}

std::optional<EnabledProvider> find_enabled_provider(const storage::SqliteStorage& storage, const std::string& id,
                                                     const integrations::MasterKey* key) {
  std::optional<EnabledProvider> found = find_enabled_provider_row(storage, id);
  // Overwrites the stored form in place, so callers of this function must not open the secret a
  // second time.
  if (found) found->client_secret = open_client_secret(key, found->client_secret);
  return found;
}

OidcClient provider_client(const EnabledProvider& provider, const std::string& redirect_uri,
                           const FetchOptions& fetch) {
  try {
    return build_oidc_client(provider.issuer_url, provider.client_id, provider.client_secret, redirect_uri, fetch);
  } catch (const Error& e) {
    throw core::DomainError::auth_failed(std::string("OIDC client error: ") + e.what());
  }
}

}  // namespace brevanto::oidc
