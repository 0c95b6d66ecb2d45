#include "api/routes/oauth/routes.h"

#include <memory>

#include "api/routes/oauth/handlers.h"
#include "api/routes/oauth/records.h"
#include "json/shared_queries.h"

namespace brevanto::api {

RouteGroup oauth_routes() {
  auto pending = std::make_shared<oidc::PendingOidcLogins>();
  const oidc::FetchOptions fetch = oidc::fetch_options_from_env();
  RouteGroup group;
  group.get("/providers", kPublic, list_oauth_providers)
      .post("/providers", needs_installation("admin.settings"),
            [fetch](RequestContext& ctx) { return save_oauth_provider(ctx, fetch); }, reads<SaveProviderBody>())
      .del("/providers/delete", needs_installation("admin.settings"), delete_oauth_provider, reads<json::IdQuery<json::OptText>>())
      .get("/login", kPublic,
           [pending, fetch](RequestContext& ctx) { return oauth_login_redirect(ctx, *pending, fetch); },
           reads<OAuthLoginQuery>())
      .get("/callback", kPublic,
           [pending, fetch](RequestContext& ctx) { return oauth_callback(ctx, *pending, fetch); },
           reads<OAuthCallbackQuery>());
  return group;
}

}  // namespace brevanto::api
