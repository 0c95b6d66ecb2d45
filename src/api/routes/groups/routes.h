#pragma once
// The route group mounted at "/api/v1/groups": a company's user groups with their permission
// keys and members, the permission catalogue and the caller's own keys.

#include <string_view>

#include "api/router.h"

namespace brevanto::api {

RouteGroup groups_routes();

// Exactly one of the catalogue's keys (byte for byte, case and blanks count).
bool is_known_permission(std::string_view key);

}  // namespace brevanto::api
