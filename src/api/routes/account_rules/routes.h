#pragma once
// The route group "/api/v1/account-rules": suggestion and exclusion rules, global or of one
// company, their export and import, and their promotion, copy and built-in defaults.

#include "api/router.h"

namespace brevanto::api {

RouteGroup account_rules_routes();

}  // namespace brevanto::api
