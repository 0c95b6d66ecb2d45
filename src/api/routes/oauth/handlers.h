#pragma once
// The handlers of the oauth route group; the provider logic is in access/oidc/.

#include "access/oidc/client.h"
#include "access/oidc/pending_logins.h"
#include "api/router.h"

namespace brevanto::api {

Reply list_oauth_providers(RequestContext& ctx);
Reply save_oauth_provider(RequestContext& ctx, const oidc::FetchOptions& fetch);
Reply delete_oauth_provider(RequestContext& ctx);
Reply oauth_login_redirect(RequestContext& ctx, oidc::PendingOidcLogins& pending, const oidc::FetchOptions& fetch);
Reply oauth_callback(RequestContext& ctx, oidc::PendingOidcLogins& pending, const oidc::FetchOptions& fetch);

}  // namespace brevanto::api
