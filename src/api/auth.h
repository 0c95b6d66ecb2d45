#pragma once
// The authentication layer: binds every request under /api/v1/ (but the public paths) to an
// API key or a verified session and to the request's company, or answers a bare 401, 403 or
// 500 (empty body, no content type).

#include <string>
#include <string_view>

#include "api/router.h"
#include "storage/sqlite_storage.h"

namespace brevanto::api {

// auth_middleware: uses the pool of the request's AppState.
Reply auth_middleware(RequestContext& ctx, const Next& next);

// The paths under /api/v1/ that pass without credentials.
bool is_public_path(std::string_view path);

// Read-only: in a group named "Readonly" and in none named "Admin", "Boekhouder" or "Api", in
// any company. A failing statement counts as no groups.
bool resolve_readonly(const storage::SqliteStorage& storage, const std::string& user_id);

// An Argon2 hash in PHC string form ("$argon2id$..."); false for a hash that does not parse.
bool verify_argon2(std::string_view phc, std::string_view secret);

}  // namespace brevanto::api
