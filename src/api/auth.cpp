#include "api/auth.h"

#include <argon2.h>

#include <algorithm>
#include <array>

#include "access/store.h"
#include "api/app_state.h"
#include "core/unicode.h"

namespace brevanto::api {

namespace {

constexpr std::array<std::string_view, 13> kPublicPaths = {
    "/api/v1/auth/login",           "/api/v1/auth/setup",          "/api/v1/auth/mode",
    "/api/v1/auth/needs-setup",     "/api/v1/auth/totp/login",     "/api/v1/auth/auto-login",
    "/api/v1/auth/forgot-password", "/api/v1/auth/reset-password-token", "/api/v1/auth/accept-invite",
    "/api/v1/auth/invite-info",     "/api/v1/settings/version",    "/api/v1/oauth/providers",
    "/api/v1/integrations/psd2/callback",
};

constexpr std::string_view kKeyCompanyHeader = "x-brevanto-key-company";

bool is_write(std::string_view method) { return method == "POST" || method == "PUT" || method == "DELETE"; }

// Tab, visible ASCII and bytes from 0x80 up: what a header value may hold.
bool is_header_value(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b != 0x7F);
  });
}

struct ApiKey {
  std::string id;
  std::string key_hash;
  std::optional<std::string> key_prefix;
  std::string company_id;
  std::string user_id;
};

Reply refuse(int status) { return Reply::empty(status); }

Reply api_key_road(RequestContext& ctx, const Next& next, const std::string& token) {
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string prefix(core::first_chars(token, 8));
  std::vector<ApiKey> candidates;
  try {
    auto conn = storage.acquire();
    storage::query(
        *conn,
        "SELECT ak.id, ak.key_hash, ak.key_prefix, ak.company_id, ak.user_id, u.active FROM api_keys ak "
        "JOIN users u ON ak.user_id = u.id "
        "WHERE ak.active = 1 AND u.active = 1 AND (ak.key_prefix = ?1 OR ak.key_prefix IS NULL)",
        [&](const storage::Row& row) {
          candidates.push_back(ApiKey{row.text("id"), row.opt_text("key_hash").value_or(""), row.opt_text("key_prefix"),
                                      row.opt_text("company_id").value_or(""), row.text("user_id")});
        },
        prefix);
  } catch (const std::exception&) {
    return refuse(500);
  }
  auto key = std::find_if(candidates.begin(), candidates.end(),
                          [&](const ApiKey& k) { return verify_argon2(k.key_hash, token); });
  if (key == candidates.end()) return refuse(401);
  if (!key->key_prefix) {
    try {
      auto conn = storage.acquire();
      storage::execute(*conn, "UPDATE api_keys SET key_prefix = ?1 WHERE id = ?2 AND key_prefix IS NULL", prefix, key->id);
    } catch (const std::exception&) {
      // The key stays on the slower lookup until a later use fills its prefix.
    }
  }
  if (!key->company_id.empty()) {
    if (key->company_id != ctx.company) return refuse(403);
    if (is_header_value(key->company_id)) ctx.request.headers.push_back({std::string(kKeyCompanyHeader), key->company_id});
  }
  if (is_write(ctx.request.method) && resolve_readonly(storage, key->user_id)) return refuse(403);
  ctx.caller = Caller{Caller::Kind::ApiKey, key->user_id};
  return next(ctx);
}

Reply session_road(RequestContext& ctx, const Next& next, const std::string& session_id) {
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string& path = ctx.request.path;
  std::string user_id;
  try {
    auto conn = storage.acquire();
    bool found = false;
    bool current = false;
    storage::query(
        *conn,
        "SELECT s.user_id, s.expires_at, s.verified, u.active FROM sessions s JOIN users u ON s.user_id = u.id "
        "WHERE s.id = ?1",
        [&](const storage::Row& row) {
          found = true;
          user_id = row.text("user_id");
          current = row.text("expires_at") >= access::now_rfc3339() && row.integer("active") == 1 &&
                    row.integer("verified") == 1;
        },
        session_id);
    if (!found || !current) return refuse(401);
  } catch (const std::exception&) {
    return refuse(500);
  }
  const bool auth_path = path.starts_with("/api/v1/auth/");
  if (is_write(ctx.request.method) && !auth_path && resolve_readonly(storage, user_id)) return refuse(403);
  if (!access::is_admin_user(storage, user_id)) {
    std::vector<std::string> linked;
    try {
      linked = access::linked_companies(storage, user_id);
    } catch (const std::exception&) {
      return refuse(500);
    }
    const bool company_list =
        ctx.request.method == "GET" && (path == "/api/v1/companies" || path == "/api/v1/companies/dashboard");
    if (!access::may_use_company(linked, ctx.company) && !company_list && !auth_path) return refuse(403);
  }
  ctx.caller = Caller{Caller::Kind::Session, user_id};
  return next(ctx);
}

}  // namespace

bool is_public_path(std::string_view path) {
  if (std::find(kPublicPaths.begin(), kPublicPaths.end(), path) != kPublicPaths.end()) return true;
  return path.starts_with("/api/v1/oauth/login") || path.starts_with("/api/v1/oauth/callback");
}

bool verify_argon2(std::string_view phc, std::string_view secret) {
  argon2_type type;
  if (phc.starts_with("$argon2id$")) {
    type = Argon2_id;
  } else if (phc.starts_with("$argon2i$")) {
    type = Argon2_i;
  } else if (phc.starts_with("$argon2d$")) {
    type = Argon2_d;
  } else {
    return false;
  }
  const std::string encoded(phc);
  return argon2_verify(encoded.c_str(), secret.data(), secret.size(), type) == ARGON2_OK;
}

bool resolve_readonly(const storage::SqliteStorage& storage, const std::string& user_id) {
  std::vector<std::string> names;
  try {
    auto conn = storage.acquire();
    storage::query(
        *conn,
        "SELECT DISTINCT g.name FROM user_groups ug JOIN groups g "
        "ON g.company_id = ug.company_id AND g.id = ug.group_id WHERE ug.user_id = ?1",
        [&](const storage::Row& row) { names.push_back(row.text("name")); }, user_id);
  } catch (const std::exception&) {
    return false;
  }
  auto has = [&](std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  return has("Readonly") && !has("Admin") && !has("Boekhouder") && !has("Api");
}

Reply auth_middleware(RequestContext& ctx, const Next& next) {
  // Only this layer may write the key's company for the handlers.
  remove_headers(ctx.request.headers, kKeyCompanyHeader);
  const std::string& path = ctx.request.path;
  if (!path.starts_with("/api/v1/") || is_public_path(path)) return next(ctx);

  const auto& ids = ctx.company_ids;
  if (std::any_of(ids.begin(), ids.end(), [&](const std::string& id) { return id != ids.front(); })) {
    return refuse(403);
  }
  const std::string session_id(visible_header(ctx.request.headers, "x-session-id").value_or(""));
  std::string token;
  if (auto auth = visible_header(ctx.request.headers, "authorization"); auth && auth->starts_with("Bearer ")) {
    token = std::string(auth->substr(7));
  }
  if (!token.empty()) return api_key_road(ctx, next, token);
  if (!session_id.empty()) return session_road(ctx, next, session_id);
  return refuse(401);
}

}  // namespace brevanto::api
