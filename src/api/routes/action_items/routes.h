#pragma once
// The route group "/api/v1/action-items": the open work of the request's company, most
// urgent first (GET "/"). Whoever the authentication layer admitted to the company.

#include "api/router.h"

namespace brevanto::api {

RouteGroup action_items_routes();

}  // namespace brevanto::api
