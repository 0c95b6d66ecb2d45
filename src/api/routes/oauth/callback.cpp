// The end of a login through a provider: the pending login taken by its state, the code
// exchanged and the ID token verified, the subject mapped to a local user (created when the
// provider allows it), a session opened, and a page that hands the session to the browser.

#include "access/oidc/login.h"
#include "access/oidc/store.h"
#include "access/store.h"
#include "access/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/routes/auth/identity.h"
#include "api/routes/oauth/handlers.h"
#include "api/routes/oauth/records.h"
#include "audit/writer.h"
#include "core/error.h"

namespace brevanto::api {
namespace {

SessionUser session_user(const storage::SqliteStorage& storage, const std::string& user_id) {
  SessionUser user;
  user.id = user_id;
  const auto names = oidc::find_user_names(storage, user_id);
  if (!names) throw core::DomainError::storage("no user row for " + user_id);
  user.username = names->username;
  user.display_name = names->display_name;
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
  std::string page =
      "<!DOCTYPE html><html><head><title>Logging in...</title></head><body><script>"
      "localStorage.setItem('sessionId','";
  page += script_string(session_id);
  page += "');localStorage.setItem('currentUser','";
  page += script_string(json::to_json(user));
  page +=
      "');window.location.href='/';</script><p>Logging in... <a href=\"/\">Click here</a> if you are not "
      "redirected.</p></body></html>";
  Reply reply = Reply::file("text/html; charset=utf-8", "inline", std::move(page));
  // The page holds a session id: no cache may keep it.
  reply.set_header("cache-control", "no-store");
  return reply;
}

}  // namespace

Reply oauth_callback(RequestContext& ctx, oidc::PendingOidcLogins& pending, const oidc::FetchOptions& fetch) {
  const auto q = query<OAuthCallbackQuery>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const oidc::CompletedLogin login =
      oidc::complete_login(storage, master_key(ctx.app()), pending, fetch, q.code, q.state.value_or(""));
  if (login.created) {
    audit::insert_audit_log(storage, "system", "oauth_create", "user", login.user_id,
                     "Auto-created via " + login.provider_id + ": " + login.display_name);
  }
  const std::string session_id = access::open_session(storage, login.user_id, true);
  const SessionUser user = session_user(storage, login.user_id);
  audit::insert_audit_log(storage, "system", "oauth_login", "user", login.user_id, "via " + login.provider_id);
  return login_page(session_id, user);
}

}  // namespace brevanto::api
