// API keys for programs: listed, made and revoked by a logged-in holder of "admin.api_keys".
// The key text leaves the server once, in the answer that makes it; only its Argon2 hash and
// its first 8 characters (the lookup prefix) are kept.

#include "access/api_keys.h"
#include "access/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/auth/bodies.h"
#include "api/routes/auth/handlers.h"
#include "api/routes/auth/identity.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

constexpr std::string_view kApiKeysPermission = "admin.api_keys";

}  // namespace

Reply list_api_keys(RequestContext& ctx) {
  const auto filter = query<json::CompanyQuery>(ctx);
  require_installation_permission(ctx.app(), ctx.request.headers, kApiKeysPermission);
  return json_reply(access::ApiKeyList{access::list_api_keys(ctx.app().storage, filter.company_id)});
}

Reply create_api_key(RequestContext& ctx) {
  const auto body = json_body<CreateApiKeyBody>(ctx);
  const std::string caller = require_installation_permission(ctx.app(), ctx.request.headers, kApiKeysPermission);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const access::MadeApiKey made = access::create_api_key(storage, caller, {body.name, body.company_id, body.user_id});

  return json_reply(access::ApiKeyMade{made.id, made.key, body.name, body.company_id});
}

Reply revoke_api_key(RequestContext& ctx) {
  const auto target = query<json::IdQuery<json::OptText>>(ctx);
  require_installation_permission(ctx.app(), ctx.request.headers, kApiKeysPermission);
  access::deactivate_api_key(ctx.app().storage, target.id.value_or(""));
  return json_reply(json::StatusReply<"revoked">{});
}

}  // namespace brevanto::api
