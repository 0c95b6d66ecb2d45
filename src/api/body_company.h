#pragma once
// The company that a route takes from its request body. It must pass the same test as the
// company of the request: an API key bound to a company may name only that company, a
// session user who is no administrator only a company linked to them ("default" when none
// is). A caller who fails is refused with a bare 403 before the route reads or writes
// anything. Read-only callers never reach a writing route: the authentication layer has
// refused them already, whatever company they name.

#include <optional>
#include <string>

#include "api/router.h"

namespace brevanto::api {

// The body's company_id, else "default"; checked. Throws RequestRefused (403, or 500 when
// the caller's companies cannot be read).
std::string body_company(const RequestContext& ctx, const std::optional<std::string>& from_body);

// For routes that also read company_id from the query: the body's member, else the
// request's company (the query's, else "default"); checked the same way.
std::string body_or_query_company(const RequestContext& ctx, const std::optional<std::string>& from_body);

}  // namespace brevanto::api
