#pragma once
// Every way a handler learns who calls, for which company, and whether the caller holds a
// permission. The authentication layer has already let the request in (router.h: ctx.caller,
// ctx.company); these judge what that layer does not: a company named in the body, and the
// permission of one route.
//
// The session guards read the session again rather than ctx.caller: the layer admits a
// session whose expiry is now, these do not, and they judge only "x-session-id" (or the
// token), so an API-key request is no session user here. A change of groups or sessions
// counts from the next request on.
//
// Replies: DomainError kinds become JSON errors with their key (core/error.h); RequestRefused
// is the bare status it carries.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/http.h"
#include "api/router.h"
#include "storage/sqlite_storage.h"

namespace brevanto::api {

struct AppState;

// ---- the caller ----

// The token of a request: the text after "Bearer " in "authorization", else "x-session-id".
std::optional<std::string> session_token(const Headers& headers);
// The same; throws AuthFailed "error.auth.no_session" without one.
std::string require_session_token(const Headers& headers);

// The user of a current, verified session of an active user in "x-session-id"; nothing for
// anything else, a failing statement included. An API-key request has no session user.
std::optional<std::string> verified_session_user(const Headers& headers, const storage::SqliteStorage& storage);

// The user the authentication layer found behind the request (a session's, or an API key's);
// none without one, as in single-user mode without a session. Who asks for what a route does.
std::optional<std::string> caller_user(const RequestContext& ctx);

// The reviewer of a booking: the user of the request's unexpired session in "x-session-id"
// (verified or not, active or not), else the text "system". Never fails.
std::string session_user_or_system(const Headers& headers, const storage::SqliteStorage& storage);

// POST, PUT and DELETE: the methods that write, which a user who may only read is refused.
bool is_write_method(std::string_view method);

// ---- the company ----

// The requested company (decoded, trimmed; "default" when absent or blank), checked against
// the caller: an API key's own company, or a session user's rights. Throws AccessDenied
// "error.access_denied.company", or Storage when a statement fails.
std::string request_company_context(const Headers& headers, const std::optional<std::string>& requested,
                                    const storage::SqliteStorage& storage);
// The same for the company of the request's query, as the router read it.
std::string request_company_context(const RequestContext& ctx);

// A write acts on one company: where the query names one (not blank), a company the body names
// (or the "default" a body without one falls back to) must be that one, else the request is
// refused with Validation kQueryCompanyMismatch naming company_id (422) before anything is read
// or written. Without a company in the query the body's stands.
inline constexpr std::string_view kQueryCompanyMismatch = "error.company.query_mismatch";
void refuse_other_than_query(const RequestContext& ctx, const std::string& company);

// The company request_company_context gives for the body's company, then held to the query's
// (refuse_other_than_query) and, for a write, to the read-only gate of the authentication layer
// in that company (a bare 403). For handlers that take their company from the body without
// body_company.
std::string request_company_context(const RequestContext& ctx, const std::optional<std::string>& from_body);

// A company named in the request body must pass the same test as the request's company: an
// API key bound to a company may name only that company, a session user only a company
// linked to them or one they are admitted to as an administrator
// (access::admitted_as_administrator). Refused with a bare 403 (500 when the caller's
// companies cannot be read) before the route reads or writes anything; so is a write by a user
// who may only read in that company, and a company other than the query's
// (refuse_other_than_query).
//
// The body's company_id, else "default"; checked.
std::string body_company(const RequestContext& ctx, const std::optional<std::string>& from_body);
// For routes that also read company_id from the query: the body's member, else the request's
// company (the query's, else "default"); checked the same way.
std::string body_or_query_company(const RequestContext& ctx, const std::optional<std::string>& from_body);

// For a route that names many companies (in its body): what the caller may do in each, read
// once for the request, so that the checks cost no statement per company. admit gives the
// answer request_company_context gives for the company, require_key the answer of
// require_caller_permission for the key given at construction (none: refuses every company).
// Construction throws Storage when a statement fails.
class NamedCompanyRights {
 public:
  NamedCompanyRights(const RequestContext& ctx, std::string_view key);

  void admit(const std::string& company) const;
  void require_key(const std::string& company) const;
  // verified_session_user of the request, read once.
  const std::optional<std::string>& session_user() const { return session_user_; }

 private:
  const RequestContext& ctx_;
  std::set<std::string> copying_;
  std::optional<std::string> key_company_;  // an API key bound to one company
  std::optional<std::string> session_user_;
  bool holder_known_ = false;  // the caller's user (a session's, or an API key's) was read
  bool administers_ = false;  // uses every company
  bool admin_group_ = false;  // in an "Admin" group: uses the companies of its groups
  std::set<std::string> members_of_;
  std::vector<std::string> linked_;
  std::set<std::string> keyed_;  // where the caller (a session user, or an API key's user) holds the key
};

// ---- the route's statement ----

// The caller meets the route's statement of who may call it (Access) for the company. Nothing
// to meet for a public route, one for any user, or one whose handler checks the companies it
// names. Member: in one of the company's groups, or administers companies
// (access/permissions.h); else a bare 403, as the authentication layer refuses a company the
// caller may not use. Permission: the key in the company, refused as require_caller_permission
// refuses. Installation: the key in company "default", else AccessDenied with the route's
// refusal ("error.access_denied.admin_only" when it names none). Single-user mode passes. The
// authentication layer applies it to the request's company before the handler runs;
// body_company and body_or_query_company to the company a body names.
void require_access(const RequestContext& ctx, const Access& access, const std::string& company);

// ---- the permission ----
// Plain questions about a user's keys are access::has_permission / access::permission_keys
// (access/permissions.h).

// The session user holds the key in the company. Single-user mode passes without a session.
// Throws Validation "error.unauthorized" without a session, "error.permission_denied" without
// the key; for an administrator (system "Admin" group anywhere) asking for an id that names
// no company, "error.invalid_company_id".
void require_permission(const AppState& state, const Headers& headers, const std::string& company_id,
                        std::string_view key);
// The caller holds the key in the company: a session user by their groups (as
// require_permission), a request made with an API key by the groups of the key's user.
// Single-user mode passes. Throws Validation "error.unauthorized" / "error.permission_denied"
// (or "error.invalid_company_id", as require_permission).
void require_caller_permission(const RequestContext& ctx, const std::string& company_id, std::string_view key);
// The session user may see the company at all: administers companies (access/permissions.h),
// is linked to it or is a member of it. Single-user mode passes. Throws Validation
// "error.unauthorized" / "error.permission_denied", or Storage when a statement fails.
void require_company_access(const AppState& state, const Headers& headers, const std::string& company_id);

inline constexpr std::string_view kAdminOnly = "error.access_denied.admin_only";

// Why a route that judges its caller by the session alone (require_session_permission) answers
// a JSON 401, which its registration lists.
inline constexpr std::string_view kSessionOnly =
    "a request made with an API key: the route needs a session (error.auth.invalid_session)";

// Why a route that books what it works out answers a JSON 422.
inline constexpr std::string_view kBooksCannotTake =
    "a booking it makes that the books cannot take (error.amount.too_large, error.date.out_of_range, "
    "error.booking.period_mismatch)";

// The user of the request's session token (session_token) holding the key in the company; no
// single-user shortcut. Returns the user id; throws AuthFailed "error.auth.no_session" /
// "error.auth.invalid_session", AccessDenied with the refusal text, or Storage.
std::string require_session_permission(const AppState& state, const Headers& headers, const std::string& company_id,
                                       std::string_view key, std::string_view refusal = kAdminOnly);
// The installation-wide check: require_session_permission in company "default".
std::string require_installation_permission(const AppState& state, const Headers& headers, std::string_view key,
                                            std::string_view refusal = kAdminOnly);

}  // namespace brevanto::api
