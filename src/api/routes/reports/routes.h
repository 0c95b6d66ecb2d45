#pragma once

#include "api/router.h"

namespace brevanto::api {

// The reports group under /api/v1/reports: read-only reports computed per request from the
// posted bookings. GET only, so read-only users may use them; no permission key of its own.
RouteGroup reports_routes();

}  // namespace brevanto::api
