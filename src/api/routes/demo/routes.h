#pragma once
// The route group "/api/v1/demo": POST "/seed" fills a company with the demo administration
// (demo/seed.h). It needs "admin.settings" in company "default" and a session, and the
// company named in the body must be one the caller may use.

#include "api/router.h"

namespace brevanto::api {

RouteGroup demo_routes();

}  // namespace brevanto::api
