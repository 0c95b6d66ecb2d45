#pragma once

#include "api/router.h"

namespace brevanto::api {

// The system monitor, /api/v1/monitor/status: for holders of "admin.settings" in company
// "default" with a session.
RouteGroup monitor_routes();

}  // namespace brevanto::api
