#pragma once
// The handlers of the oauth route group and what they share: the enabled provider record
// and the client built from it.

#include <optional>
#include <string>

#include "api/router.h"
#include "api/routes/oauth/pending_logins.h"
#include "access/oidc/client.h"

namespace brevanto::api {

struct AppState;

Reply list_oauth_providers(RequestContext& ctx);
Reply save_oauth_provider(RequestContext& ctx, const oidc::FetchOptions& fetch);
Reply delete_oauth_provider(RequestContext& ctx);
Reply oauth_login_redirect(RequestContext& ctx, PendingOidcLogins& pending, const oidc::FetchOptions& fetch);
Reply oauth_callback(RequestContext& ctx, PendingOidcLogins& pending, const oidc::FetchOptions& fetch);

// An enabled provider as login and callback read it; the secret in clear.
struct EnabledProvider {
  std::string id;
  std::string issuer_url;
  std::string client_id;
  std::string client_secret;
  std::string scopes;
  bool auto_create_users = false;
  std::string default_role;
};

// "SELECT * FROM oauth_providers WHERE id = ?1 AND enabled = 1". Throws Storage.
std::optional<EnabledProvider> find_enabled_provider(const AppState& app, const std::string& id);

// build_oidc_client for the provider; its failure becomes AuthFailed "OIDC client error: ...".
oidc::OidcClient provider_client(const EnabledProvider& provider, const std::string& redirect_uri,
                                 const oidc::FetchOptions& fetch);

// The logger of the group; it never sees a client secret, code, verifier or token.
inline constexpr const char* kOauthLogTarget = "brevanto_api::routes::oauth";

}  // namespace brevanto::api
