#pragma once
// What a handler learns about its caller: the user behind the request's session, and the
// company it may act on, checked by the same rule as the authentication layer's company gate.

#include <optional>
#include <string>

#include "api/http.h"
#include "api/router.h"
#include "storage/sqlite_storage.h"

namespace brevanto::api {

// The user of a current, verified session of an active user in "x-session-id"; nothing for
// anything else, a failing statement included. An API-key request has no session user.
std::optional<std::string> verified_session_user(const Headers& headers, const storage::SqliteStorage& storage);

// The requested company (decoded, trimmed; "default" when absent or blank), checked against
// the caller: an API key's own company, or a session user's rights. Throws AccessDenied
// "error.access_denied.company", or Storage when a statement fails.
std::string request_company_context(const Headers& headers, const std::optional<std::string>& requested,
                                    const storage::SqliteStorage& storage);
// The same for the company of the request's query, as the router read it.
std::string request_company_context(const RequestContext& ctx);

}  // namespace brevanto::api
