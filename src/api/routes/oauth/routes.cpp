/*
 * Wires the single sign-on handlers to their paths and gives them what they share. A login runs
 * over two requests: "/login" leaves a pending record and sends the browser away, and "/callback"
 * takes that record up when the browser returns. Both therefore work on one store, kept in memory
 * by the group's handlers.
 */
#include "api/routes/oauth/routes.h"

#include <memory>

#include "access/oidc/wire.h"
#include "api/routes/oauth/handlers.h"
#include "api/routes/oauth/records.h"
#include "json/shared_queries.h"

namespace brevanto::api {

RouteGroup oauth_routes() {
  // The login and callback handlers each hold a share of this pointer, so the store lives as long
  // as either of them. With a store apiece, the callback would not find what the login left.
  auto pending = std::make_shared<oidc::PendingOidcLogins>();
  // Read once and copied into the three handlers that fetch from a provider; a later change of the
  // environment does not reach a group already built.
  const oidc::FetchOptions fetch = oidc::fetch_options_from_env();
  RouteGroup group;
  // The provider list, the login and the callback are public because a browser that is logging in
  // has no session yet. The two provider writes need the installation's "admin.settings", which
  // their handlers check again.
  group
      .get("/providers", kPublic, list_oauth_providers,
           operation("listOidcProviders", "List the identity providers, without their secrets")
               .answers<oidc::ProviderList>())
      .post("/providers", needs_installation("admin.settings"),
            [fetch](RequestContext& ctx) { return save_oauth_provider(ctx, fetch); },
            operation("saveOidcProvider", "Add or replace an identity provider once its discovery document reads")
                .reads<SaveProviderBody>()
                .answers<oidc::ProviderSaved>()
                .refuses(401, kSessionOnly))
      .del("/providers/delete", needs_installation("admin.settings"), delete_oauth_provider,
           operation("deleteOidcProvider", "Delete an identity provider")
               .reads<json::IdQuery<json::OptText>>()
               .answers<json::StatusReply<"deleted">>()
               .refuses(401, kSessionOnly))
      .get("/login", kPublic,
           [pending, fetch](RequestContext& ctx) { return oauth_login_redirect(ctx, *pending, fetch); },
           operation("startOidcLogin", "Send the browser to an identity provider's login")
               .reads<OAuthLoginQuery>()
               .answers_empty(307, {{"location", "the provider's login page"}})
               .refuses(401, "the provider could not be asked where its login is (error.auth_failed)")
               .refuses(404, "no enabled provider of that id (error.not_found)"))
      .get("/callback", kPublic,
           [pending, fetch](RequestContext& ctx) { return oauth_callback(ctx, *pending, fetch); },
           operation("completeOidcLogin", "The provider's return from a login: a page that keeps the new session")
               .reads<OAuthCallbackQuery>()
               .sends({"text/html"})
               .refuses(401, "a state, code or provider answer that does not hold (error.auth_failed)")
               .refuses(409, "the user to create takes a username that is taken (error.already_exists)"));
  return group;
}

}  // namespace brevanto::api
