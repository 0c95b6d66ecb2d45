// The identity providers: an anonymous list, and a save and delete for holders of
// "admin.settings" in company "default". A save tests the provider (discovery document and
// key set) before it stores anything, and stores the client secret sealed.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/log.h"
#include "api/permissions/checks.h"
#include "api/routes/oauth/client_secret.h"
#include "api/routes/oauth/handlers.h"
#include "core/error.h"
#include "json/shared_queries.h"
#include "access/oidc/error.h"

namespace brevanto::api {
namespace {

struct SaveProviderBody {
  std::string id;
  std::string name;
  bool enabled = false;
  std::string issuer_url;
  std::string client_id;
  std::string client_secret;
  std::optional<std::string> scopes;
  std::optional<bool> auto_create_users;
  std::optional<std::string> default_role;
};

struct ProviderItem {
  std::string id;
  std::string name;
  bool enabled = false;
  std::string issuer_url;
  std::string client_id;
  std::string scopes;
  bool auto_create_users = false;
  std::string default_role;
};

constexpr std::string_view kKeepSecret = "__KEEP__";
constexpr std::string_view kPermission = "admin.settings";
// The save only tests the provider; no login goes to this address.
constexpr std::string_view kPlaceholderRedirect = "http://localhost/callback";

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct JsonRecord<api::SaveProviderBody> {
  using T = api::SaveProviderBody;
  static constexpr std::string_view name = "SaveProviderBody";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::enabled>("enabled"),
      field<&T::issuer_url>("issuer_url"),
      field<&T::client_id>("client_id"),
      field<&T::client_secret>("client_secret"),
      field<&T::scopes>("scopes"),
      field<&T::auto_create_users>("auto_create_users"),
      field<&T::default_role>("default_role"),
  };
};

template <>
struct JsonRecord<api::ProviderItem> {
  using T = api::ProviderItem;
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
  std::vector<ProviderItem> items;
  auto conn = ctx.app().storage.acquire();
  storage::query(
      *conn,
      "SELECT id, name, enabled, issuer_url, client_id, scopes, auto_create_users, default_role "
      "FROM oauth_providers ORDER BY name",
      [&](const storage::Row& row) {
        items.push_back(ProviderItem{row.text("id"), row.text("name"), row.integer("enabled") != 0,
                                     row.text("issuer_url"), row.text("client_id"), row.text("scopes"),
                                     row.integer("auto_create_users") != 0, row.text("default_role")});
      });
  json::Writer w;
  w.begin_object();
  w.key("items");
  json::write_value(w, items);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply save_oauth_provider(RequestContext& ctx, const oidc::FetchOptions& fetch) {
  const auto body = json_body<SaveProviderBody>(ctx);
  const AppState& app = ctx.app();
  require_company_permission(app, ctx.request.headers, kPermission);
  oidc::check_issuer_url(body.issuer_url, fetch);

  const std::string scopes = body.scopes.value_or("openid email profile");
  const std::string default_role = body.default_role.value_or("Boekhouder");
  const bool auto_create_users = body.auto_create_users.value_or(false);

  std::string secret = body.client_secret;
  if (secret == kKeepSecret) {
    std::optional<std::string> stored;
    {
      auto conn = app.storage.acquire();
      storage::query(
          *conn, "SELECT client_secret FROM oauth_providers WHERE id = ?1",
          [&](const storage::Row& row) { stored = row.text("client_secret"); }, body.id);
    }
    if (!stored) throw core::DomainError::validation("error.oauth.provider_needs_secret");
    secret = open_client_secret(app, *stored);
  }

  try {
    oidc::build_oidc_client(body.issuer_url, body.client_id, secret, kPlaceholderRedirect, fetch);
  } catch (const oidc::Error& e) {
    module_logger(kOauthLogTarget)->warn("OIDC discovery failed for '{}': {}", body.issuer_url, e.what());
    throw core::DomainError::validation("error.oauth.discovery_failed");
  }

  const std::string sealed = seal_client_secret(app, secret);
  auto conn = app.storage.acquire();
  storage::execute(*conn,
                   "INSERT OR REPLACE INTO oauth_providers (id, name, enabled, issuer_url, client_id, client_secret, "
                   "scopes, auto_create_users, default_role) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)",
                   body.id, body.name, body.enabled, body.issuer_url, body.client_id, sealed, scopes,
                   auto_create_users, default_role);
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
  require_company_permission(ctx.app(), ctx.request.headers, kPermission);
  auto conn = ctx.app().storage.acquire();
  storage::execute(*conn, "DELETE FROM oauth_providers WHERE id = ?1", id);
  if (conn->changes() == 0) throw core::DomainError::not_found("OAuthProvider", id);
  return Reply::json(200, R"({"status":"deleted"})");
}

std::optional<EnabledProvider> find_enabled_provider(const AppState& app, const std::string& id) {
  std::optional<EnabledProvider> found;
  {
    auto conn = app.storage.acquire();
    storage::query(
        *conn, "SELECT * FROM oauth_providers WHERE id = ?1 AND enabled = 1",
        [&](const storage::Row& row) {
          found = EnabledProvider{row.text("id"),     row.text("issuer_url"), row.text("client_id"),
                                  row.text("client_secret"), row.text("scopes"),
                                  row.integer("auto_create_users") != 0, row.text("default_role")};
        },
        id);
  }
  if (found) found->client_secret = open_client_secret(app, found->client_secret);
  return found;
}

oidc::OidcClient provider_client(const EnabledProvider& provider, const std::string& redirect_uri,
                                 const oidc::FetchOptions& fetch) {
  try {
    return oidc::build_oidc_client(provider.issuer_url, provider.client_id, provider.client_secret, redirect_uri,
                                   fetch);
  } catch (const oidc::Error& e) {
    throw core::DomainError::auth_failed(std::string("OIDC client error: ") + e.what());
  }
}

}  // namespace brevanto::api
