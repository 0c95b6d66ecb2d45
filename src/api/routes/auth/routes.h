#pragma once
// The route group mounted at "/api/v1/auth": login and sessions, first-run setup, automatic
// login in single-user mode, API keys and two-factor login.

#include "api/router.h"

namespace brevanto::api {

RouteGroup auth_routes();

}  // namespace brevanto::api
