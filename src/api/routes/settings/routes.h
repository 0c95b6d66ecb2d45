#pragma once

#include "api/router.h"

namespace brevanto::api {

// The settings group under /api/v1/settings.
RouteGroup settings_routes();

}  // namespace brevanto::api
