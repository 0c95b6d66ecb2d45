// The identity providers: an anonymous list, and a save and delete for holders of
// "admin.settings" in company "default". A save tests the provider (discovery document and
// key set) before it stores anything, and stores the client secret sealed.

#include "access/oidc/providers.h"
#include "access/oidc/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/auth/identity.h"
#include "api/routes/oauth/handlers.h"
#include "api/routes/oauth/records.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

constexpr std::string_view kOAuthPermission = "admin.settings";

}  // namespace

Reply list_oauth_providers(RequestContext& ctx) {
  return json_reply(oidc::ProviderList{oidc::list_providers(ctx.app().storage)});
}

Reply save_oauth_provider(RequestContext& ctx, const oidc::FetchOptions& fetch) {
  const auto body = json_body<SaveProviderBody>(ctx);
  require_installation_permission(ctx.app(), ctx.request.headers, kOAuthPermission);
  oidc::save_provider(
      ctx.app().storage,
      oidc::ProviderSettings{body.id, body.name, body.enabled, body.issuer_url, body.client_id, body.client_secret,
                             body.scopes, body.auto_create_users, body.default_role},
      master_key(ctx.app()), fetch);
  return json_reply(oidc::ProviderSaved{body.id});
}

Reply delete_oauth_provider(RequestContext& ctx) {
  const auto target = query<json::IdQuery<json::OptText>>(ctx);
  const std::string id = target.id.value_or("");
  require_installation_permission(ctx.app(), ctx.request.headers, kOAuthPermission);
  oidc::delete_provider(ctx.app().storage, id);
  return json_reply(json::StatusReply<"deleted">{});
}

}  // namespace brevanto::api
