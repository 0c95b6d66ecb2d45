#include "api/routes/oauth/routes.h"

#include <memory>

#include "api/routes/oauth/handlers.h"

namespace brevanto::api {

RouteGroup oauth_routes() {
  auto pending = std::make_shared<oidc::PendingOidcLogins>();
  const oidc::FetchOptions fetch = oidc::fetch_options_from_env();
  RouteGroup group;
  group.get("/providers", list_oauth_providers)
      .post("/providers", [fetch](RequestContext& ctx) { return save_oauth_provider(ctx, fetch); })
      .del("/providers/delete", delete_oauth_provider)
      .get("/login", [pending, fetch](RequestContext& ctx) { return oauth_login_redirect(ctx, *pending, fetch); })
      .get("/callback", [pending, fetch](RequestContext& ctx) { return oauth_callback(ctx, *pending, fetch); });
  return group;
}

}  // namespace brevanto::api
