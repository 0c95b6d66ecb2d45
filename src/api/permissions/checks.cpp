/*
 * Guards that handlers run before they act, each returning normally or throwing a DomainError that
 * carries a message key. A guard first resolves the session from the request headers and then asks
 * the access store about a key or a company. The two void guards return at once in single-user
 * mode, before any header is read, while require_company_permission has no such shortcut.
 */
#include "api/permissions/checks.h"

#include "access/store.h"
#include "api/app_state.h"
#include "core/error.h"

namespace brevanto::api {

namespace {

core::DomainError unauthorized() { return core::DomainError::validation("error.unauthorized"); }
core::DomainError permission_denied() { return core::DomainError::validation("error.permission_denied"); }

}  // namespace

void require_permission(const AppState& state, const Headers& headers, const std::string& company_id,
                        std::string_view key) {
  if (state.single_user) return;
  auto user = session_user_id(state.storage, headers);
  if (!user) throw unauthorized();
  if (!has_permission(state.storage, company_id, *user, key)) throw permission_denied();
}

void require_company_access(const AppState& state, const Headers& headers, const std::string& company_id) {
  if (state.single_user) return;
  auto user = session_user_id(state.storage, headers);
  if (!user) throw unauthorized();
  // Administrators pass for every company, so the linked companies are read only for other users.
  if (access::is_admin_user(state.storage, *user)) return;
  if (!access::may_use_company(access::linked_companies(state.storage, *user), company_id)) throw permission_denied();
}

std::string require_company_permission(const AppState& state, const Headers& headers, std::string_view key) {
  auto token = session_token(headers);
  if (!token) throw core::DomainError::auth_failed("error.auth.no_session");
  // The token may come from a bearer header, which session_token prefers; it is looked up as a
  // session all the same.
  auto user = access::current_session_user(state.storage, *token);
  if (!user) throw core::DomainError::auth_failed("error.auth.invalid_session");
  if (!has_permission(state.storage, "default", *user, key)) {
    throw core::DomainError::access_denied("error.access_denied.admin_only");
  }
  return *user;
}

std::optional<std::string> session_token(const Headers& headers) {
  if (auto auth = visible_header(headers, "authorization"); auth && auth->starts_with("Bearer ")) {
    // 7 is the length of "Bearer ". The prefix match is case-sensitive, and another scheme falls
    // through to x-session-id.
    return std::string(auth->substr(7));
  }
  if (auto session = visible_header(headers, "x-session-id")) return std::string(*session);
  return std::nullopt;
}

}  // namespace brevanto::api
