// The start of a login through a provider: a fresh client with its PKCE pair, a state that
// names the provider, the pending record kept for the callback, and a 307 to the provider.

#include "access/oidc/login.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/routes/auth/identity.h"
#include "api/routes/oauth/handlers.h"
#include "api/routes/oauth/records.h"

namespace brevanto::api {
namespace {

constexpr std::string_view kCallbackPath = "/api/v1/oauth/callback";

// Without a redirect_uri the callback of this server, as the browser addressed it.
std::string default_redirect_uri(const Request& request) {
  const auto host = visible_header(request.headers, "host");
  if (!host || host->empty()) return std::string(kCallbackPath);
  return "http://" + std::string(*host) + std::string(kCallbackPath);
}

}  // namespace

Reply oauth_login_redirect(RequestContext& ctx, oidc::PendingOidcLogins& pending, const oidc::FetchOptions& fetch) {
  const auto q = query<OAuthLoginQuery>(ctx);
  const std::string redirect_uri = q.redirect_uri ? *q.redirect_uri : default_redirect_uri(ctx.request);
  Reply reply = Reply::empty(307);
  reply.set_header("location", oidc::begin_login(ctx.app().storage, master_key(ctx.app()), pending, fetch, q.provider,
                                                 redirect_uri));
  return reply;
}

}  // namespace brevanto::api
