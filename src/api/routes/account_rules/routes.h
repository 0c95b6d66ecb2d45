#pragma once
// The route group "/api/v1/account-rules": suggestion and exclusion rules, global or of one
// company, their export and import, and their promotion, copy and built-in defaults.

#include "api/router.h"

namespace brevanto::api {

RouteGroup account_rules_routes();

// The global-write check as a question: whether the caller may write global rules (the
// session user holds "admin.settings" in company "default"). Storage failures still throw.
bool may_write_global_rules(const RequestContext& ctx);

}  // namespace brevanto::api
