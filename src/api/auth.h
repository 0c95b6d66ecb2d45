#pragma once
// The authentication layer: binds every request under /api/v1/ (but the public paths) to an
// API key or a verified session and to the request's company, or answers a bare 401, 403 or
// 500 (empty body, no content type). The rules of a live session, a matching key and a
// read-only user are access/authentication.h and access/api_keys.h.

#include <string_view>

#include "api/router.h"

namespace brevanto::api {

// auth_middleware: uses the pool of the request's AppState.
Reply auth_middleware(RequestContext& ctx, const Next& next);

// The paths under /api/v1/ that pass without credentials.
bool is_public_path(std::string_view path);

}  // namespace brevanto::api
