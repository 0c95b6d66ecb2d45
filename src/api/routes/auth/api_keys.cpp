// API keys for programs: listed, made and revoked by a logged-in holder of "admin.api_keys".
// The key text leaves the server once, in the answer that makes it; only its Argon2 hash and
// its first 8 characters (the lookup prefix) are kept.

#include "api/app_state.h"
#include "audit/writer.h"
#include "api/extract.h"
#include "api/permissions/checks.h"
#include "api/routes/auth/handlers.h"
#include "access/password.h"
#include "core/uuid.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

struct CreateApiKeyBody {
  std::string name;
  std::string company_id;
  std::optional<std::string> user_id;
};

constexpr std::string_view kPermission = "admin.api_keys";
constexpr std::size_t kPrefixLength = 8;

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct JsonRecord<api::CreateApiKeyBody> {
  using T = api::CreateApiKeyBody;
  static constexpr std::string_view name = "CreateApiKeyBody";
  static constexpr MemberDesc members[] = {
      field<&T::name>("name"), field<&T::company_id>("company_id"), field<&T::user_id>("user_id")};
};
}  // namespace brevanto::json

namespace brevanto::api {

Reply list_api_keys(RequestContext& ctx) {
  const auto filter = query<json::CompanyQuery>(ctx);
  require_company_permission(ctx.app(), ctx.request.headers, kPermission);
  json::Writer w;
  w.begin_object();
  w.key("items");
  w.begin_array();
  auto conn = ctx.app().storage.acquire();
  storage::query(
      *conn,
      "SELECT ak.id, ak.name, ak.company_id, ak.active, ak.created_at, u.username FROM api_keys ak "
      "JOIN users u ON ak.user_id = u.id WHERE (?1 = 0 OR ak.company_id = ?2) ORDER BY ak.created_at DESC",
      [&](const storage::Row& row) {
        w.begin_object();
        w.key("id");
        w.string(row.text("id"));
        w.key("name");
        w.string(row.text("name"));
        w.key("company_id");
        w.string(row.text("company_id"));
        w.key("active");
        w.boolean(row.integer("active") != 0);
        w.key("created_at");
        w.string(row.text("created_at"));
        w.key("username");
        w.string(row.text("username"));
        w.end_object();
      },
      filter.company_id.has_value(), filter.company_id.value_or(""));
  w.end_array();
  w.end_object();
  return Reply::json(200, w.take());
}

Reply create_api_key(RequestContext& ctx) {
  const auto body = json_body<CreateApiKeyBody>(ctx);
  const std::string caller = require_company_permission(ctx.app(), ctx.request.headers, kPermission);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string key = core::new_uuid() + "-" + core::new_uuid();
  const std::string hash = access::hash_password(key);
  // No check ties the owner to the key's company: what a key may do is decided at each use.
  const std::string owner = body.user_id.value_or(caller);
  const std::string id = core::new_uuid();
  {
    auto conn = storage.acquire();
    storage::execute(*conn,
                     "INSERT INTO api_keys (id, name, key_hash, key_prefix, user_id, company_id) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                     id, body.name, hash, key.substr(0, kPrefixLength), owner, body.company_id);
  }
  audit::insert_audit_log(storage, body.company_id, "create", "api_key", id, body.name);

  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("created");
  w.key("id");
  w.string(id);
  w.key("api_key");
  w.string(key);
  w.key("name");
  w.string(body.name);
  w.key("company_id");
  w.string(body.company_id);
  w.key("warning");
  w.string("Store this API key safely! It will not be shown again.");
  w.end_object();
  return Reply::json(200, w.take());
}

Reply revoke_api_key(RequestContext& ctx) {
  const auto target = query<json::IdQuery<json::OptText>>(ctx);
  require_company_permission(ctx.app(), ctx.request.headers, kPermission);
  auto conn = ctx.app().storage.acquire();
  storage::execute(*conn, "UPDATE api_keys SET active = 0 WHERE id = ?1", target.id.value_or(""));
  return Reply::json(200, R"({"status":"revoked"})");
}

}  // namespace brevanto::api
