#pragma once

#include "api/router.h"

namespace brevanto::api {

// The server operations of the settings group (/restart, /version, /version-check,
// /country-profile), mounted under /api/v1/settings beside settings_routes().
RouteGroup settings_operations_routes();

}  // namespace brevanto::api
