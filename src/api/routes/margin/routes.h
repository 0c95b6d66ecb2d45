#pragma once
// The route group "/api/v1/margin": the register of goods traded under the margin scheme,
// their sale, the margin report and the monthly margin totals.

#include "api/router.h"

namespace brevanto::api {

RouteGroup margin_routes();

}  // namespace brevanto::api
