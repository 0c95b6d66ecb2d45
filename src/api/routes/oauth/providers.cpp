// The identity providers: an anonymous list, and a save and delete for holders of
// "admin.settings" in company "default". A save tests the provider (discovery document and
// key set) before it stores anything, and stores the client secret sealed.

#include "access/oidc/providers.h"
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
}  // namespace brevanto::api

namespace brevanto::json {

template <>
struct JsonRecord<oidc::ProviderItem> {
  using T = oidc::ProviderItem;
  static constexpr std::string_view name = "ProviderItem";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::enabled>("enabled"),
      field<&T::issuer_url>("issuer_url"),
      field<&T::client_id>("client_id"),
      field<&T::scopes>("scopes"),
      field<&T::auto_create_users>("auto_create_users"),
      field<&T::default_role>("default_role"),
  };
};
}  // namespace brevanto::json

namespace brevanto::api {

Reply list_oauth_providers(RequestContext& ctx) {
  const std::vector<oidc::ProviderItem> items = oidc::list_providers(ctx.app().storage);
  return items_reply(items);
}

Reply save_oauth_provider(RequestContext& ctx, const oidc::FetchOptions& fetch) {
  const auto body = json_body<SaveProviderBody>(ctx);
  require_installation_permission(ctx.app(), ctx.request.headers, kOAuthPermission);
  oidc::save_provider(
      ctx.app().storage,
      oidc::ProviderSettings{body.id, body.name, body.enabled, body.issuer_url, body.client_id, body.client_secret,
                             body.scopes, body.auto_create_users, body.default_role},
      master_key(ctx.app()), fetch);
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("saved");
  w.key("id");
  w.string(body.id);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply delete_oauth_provider(RequestContext& ctx) {
  const auto target = query<json::IdQuery<json::OptText>>(ctx);
  const std::string id = target.id.value_or("");
  require_installation_permission(ctx.app(), ctx.request.headers, kOAuthPermission);
  oidc::delete_provider(ctx.app().storage, id);
  return Reply::json(200, R"({"status":"deleted"})");
}

}  // namespace brevanto::api
