#pragma once
// The authentication layer: binds every request under /api/v1/ (but the routes declared
// public) to an API key or a verified session and to the request's company, or answers a bare
// 401, 403 or 500 (empty body, no content type); then holds the caller to the route's statement
// of who may call it (router.h Access, guards.h require_access), refused as the guards refuse.
// The rules of a live session, a matching key and a read-only user are
// access/authentication.h and access/api_keys.h.

#include <optional>
#include <string>

#include "api/router.h"

namespace brevanto::api {

// auth_middleware: uses the pool of the request's AppState.
Reply auth_middleware(RequestContext& ctx, const Next& next);
// The layer's judgement alone: nothing when it lets the request in (ctx.caller then names an
// identified caller; a public route or one outside /api/v1/ has none), else its refusal.
// Also judges a request from its head before the body is read (Router::judge_heads_with). Reads
// the database: an API key costs an Argon2 check at its first use after a start
// (access::VerifiedKeys), so the layer after the head's judgement finds it verified.
std::optional<Reply> admit_caller(RequestContext& ctx);

// The credentials of a request as this layer reads them, not yet checked: the session id of
// "x-session-id" and the token of an "authorization" value "Bearer <token>" (empty when absent).
struct Credentials {
  std::string session_id;
  std::string token;
};
Credentials request_credentials(const Headers& headers);

}  // namespace brevanto::api
