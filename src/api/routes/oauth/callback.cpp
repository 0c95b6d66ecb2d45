// The end of a login through a provider: the pending login taken by its state, the code
// exchanged and the ID token verified, the subject mapped to a local user (created when the
// provider allows it), a session opened, and a page that hands the session to the browser.

#include "access/store.h"
#include "api/app_state.h"
#include "api/audit.h"
#include "api/extract.h"
#include "api/routes/auth/identity.h"
#include "api/routes/oauth/handlers.h"
#include "access/password.h"
#include "core/error.h"
#include "core/uuid.h"
#include "access/oidc/error.h"

namespace brevanto::api {
namespace {

struct OAuthCallbackQuery {
  std::string code;
  std::optional<std::string> state;
};

core::DomainError invalid_state() { return core::DomainError::auth_failed("Invalid OAuth provider in state"); }

oidc::IdTokenClaims verified_claims(const oidc::OidcClient& client, const std::string& code,
                                    const std::string& code_verifier) {
  std::optional<std::string> id_token;
  try {
    id_token = oidc::exchange_code(client, code, code_verifier).id_token;
  } catch (const oidc::Error& e) {
    throw core::DomainError::auth_failed(std::string("Token exchange failed: ") + e.what());
  }
  if (!id_token) throw core::DomainError::auth_failed("No ID token in response");
  try {
    return oidc::verify_id_token(*id_token, client.keys,
                                 oidc::TokenExpectations{client.metadata.issuer, client.client_id, core::now()});
  } catch (const oidc::ClaimsError& e) {
    throw core::DomainError::auth_failed(std::string("Invalid ID token: ") + e.what());
  } catch (const oidc::Error& e) {
    throw core::DomainError::auth_failed(std::string("Token exchange failed: ") + e.what());
  }
}

std::optional<std::string> linked_user(const storage::SqliteStorage& storage, const std::string& provider_id,
                                       const std::string& subject) {
  std::optional<std::string> user_id;
  auto conn = storage.acquire();
  storage::query(
      *conn, "SELECT user_id FROM oauth_user_links WHERE provider_id = ?1 AND subject = ?2",
      [&](const storage::Row& row) { user_id = row.text("user_id"); }, provider_id, subject);
  return user_id;
}

// A deactivated user gets no session through a provider either.
void require_active(const storage::SqliteStorage& storage, const std::string& user_id) {
  auto conn = storage.acquire();
  const bool active =
      storage::query_int(*conn, "SELECT COUNT(*) FROM users WHERE id = ?1 AND active = 1", user_id) == 1;
  if (!active) throw core::DomainError::auth_failed("error.auth.account_deactivated");
}

// User and link in one database transaction, so a failed link leaves no user behind.
std::string create_linked_user(const storage::SqliteStorage& storage, const EnabledProvider& provider,
                               const oidc::IdTokenClaims& claims, const std::string& display_name) {
  const std::string user_id = core::new_uuid();
  const std::string username = claims.email.value_or(claims.subject);
  const std::string password_hash = access::hash_password(core::new_uuid());
  storage::DbTransaction tx = storage.begin();
  storage::execute(tx.conn(),
                   "INSERT INTO users (id, username, password_hash, display_name, role) VALUES (?1, ?2, ?3, ?4, ?5)",
                   user_id, username, password_hash, display_name, provider.default_role);
  storage::execute(tx.conn(),
                   "INSERT INTO oauth_user_links (provider_id, subject, user_id, email) VALUES (?1, ?2, ?3, ?4)",
                   provider.id, claims.subject, user_id, claims.email);
  tx.commit();
  return user_id;
}

SessionUser session_user(const storage::SqliteStorage& storage, const std::string& user_id) {
  SessionUser user;
  user.id = user_id;
  bool found = false;
  {
    auto conn = storage.acquire();
    storage::query(
        *conn, "SELECT username, display_name FROM users WHERE id = ?1",
        [&](const storage::Row& row) {
          user.username = row.text("username");
          user.display_name = row.opt_text("display_name").value_or("");
          found = true;
        },
        user_id);
  }
  if (!found) throw core::DomainError::storage("no user row for " + user_id);
  user.companies = access::linked_companies(storage, user_id);
  user.groups = access::user_group_names(storage, user_id);
  return user;
}

// The text of a single-quoted script string: no quote, backslash or "<" of the value can end
// the string or the script element.
std::string script_string(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\'') {
      out += "\\'";
    } else if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

Reply login_page(const std::string& session_id, const SessionUser& user) {
  json::Writer w;
  write_session_user(w, user);
  std::string page =
      "<!DOCTYPE html><html><head><title>Logging in...</title></head><body><script>"
      "localStorage.setItem('sessionId','";
  page += script_string(session_id);
  page += "');localStorage.setItem('currentUser','";
  page += script_string(w.text());
  page +=
      "');window.location.href='/';</script><p>Logging in... <a href=\"/\">Click here</a> if you are not "
      "redirected.</p></body></html>";
  Reply reply;
  reply.status = 200;
  reply.body = std::move(page);
  reply.set_header("content-type", "text/html; charset=utf-8");
  // The page holds a session id: no cache may keep it.
  reply.set_header("cache-control", "no-store");
  return reply;
}

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct QueryRecord<api::OAuthCallbackQuery> {
  using T = api::OAuthCallbackQuery;
  static constexpr QueryMember members[] = {query_field<&T::code>("code"), query_field<&T::state>("state")};
};
}  // namespace brevanto::json

namespace brevanto::api {

Reply oauth_callback(RequestContext& ctx, PendingOidcLogins& pending, const oidc::FetchOptions& fetch) {
  const auto q = query<OAuthCallbackQuery>(ctx);
  const AppState& app = ctx.app();
  const storage::SqliteStorage& storage = app.storage;
  const std::string state = q.state.value_or("");
  const std::string provider_id = state.substr(0, state.find('|'));

  const auto provider = find_enabled_provider(app, provider_id);
  if (!provider) throw invalid_state();
  const auto login = pending.take(state);
  if (!login) throw invalid_state();
  const oidc::OidcClient client = provider_client(*provider, login->redirect_uri, fetch);
  const oidc::IdTokenClaims claims = verified_claims(client, q.code, login->code_verifier);
  const std::string display_name = claims.name.value_or(claims.preferred_username.value_or(claims.subject));

  std::string user_id;
  if (auto linked = linked_user(storage, provider_id, claims.subject)) {
    user_id = *linked;
    require_active(storage, user_id);
  } else if (!provider->auto_create_users) {
    throw core::DomainError::auth_failed("No local account linked to this SSO account (" + claims.subject +
                                         "). Ask the administrator to link your account.");
  } else {
    user_id = create_linked_user(storage, *provider, claims, display_name);
    insert_audit_log(storage, "system", "oauth_create", "user", user_id,
                     "Auto-created via " + provider_id + ": " + display_name);
  }

  const std::string session_id = access::open_session(storage, user_id, true);
  const SessionUser user = session_user(storage, user_id);
  insert_audit_log(storage, "system", "oauth_login", "user", user_id, "via " + provider_id);
  return login_page(session_id, user);
}

}  // namespace brevanto::api
