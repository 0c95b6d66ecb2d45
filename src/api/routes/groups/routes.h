#pragma once
// The route group mounted at "/api/v1/groups": a company's user groups with their permission
// keys and members, the permission catalogue and the caller's own keys.

#include "api/router.h"

namespace brevanto::api {

RouteGroup groups_routes();

}  // namespace brevanto::api
