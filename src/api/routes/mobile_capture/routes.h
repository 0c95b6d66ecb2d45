#pragma once
// The route group mounted at "/api/v1/mobile-capture": one photographed receipt with its typed
// values into the receipt inbox of the request's company (the query's company_id; without one
// an API key's own company, else "default"), at most 20 per caller in 5 minutes.

#include "api/router.h"

namespace brevanto::api {

RouteGroup mobile_capture_routes();

}  // namespace brevanto::api
