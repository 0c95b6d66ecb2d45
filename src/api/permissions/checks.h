#pragma once
// Permission checks that handlers run before they act. Each reads the session and the keys
// again, so a change of groups or sessions counts from the next request on.

#include <optional>
#include <string>
#include <string_view>

#include "access/permissions.h"
#include "api/http.h"
#include "api/identity.h"
#include "storage/sqlite_storage.h"

namespace brevanto::api {

struct AppState;

// The user of the request's "x-session-id" session (the same test as verified_session_user).
inline std::optional<std::string> session_user_id(const storage::SqliteStorage& storage, const Headers& headers) {
  return verified_session_user(headers, storage);
}

// The keys that the user's groups grant in that company (access/permissions.h), under the
// names the routes call them by.
using access::has_permission;
using access::permission_keys;

// Throw Validation "error.unauthorized" without a session and "error.permission_denied" when
// the key is not granted in the company. Single-user mode passes without a session.
void require_permission(const AppState& state, const Headers& headers, const std::string& company_id,
                        std::string_view key);
// Whether the user may use the company at all; Storage when the company list cannot be read.
void require_company_access(const AppState& state, const Headers& headers, const std::string& company_id);
// The installation-wide check: the key in company "default", no single-user shortcut. Returns
// the user id; throws AuthFailed "error.auth.no_session" / "error.auth.invalid_session",
// AccessDenied "error.access_denied.admin_only" or Storage.
std::string require_company_permission(const AppState& state, const Headers& headers, std::string_view key);

// The token of a request: the text after "Bearer " in "authorization", else "x-session-id".
std::optional<std::string> session_token(const Headers& headers);

}  // namespace brevanto::api
