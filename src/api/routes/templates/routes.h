#pragma once
// The route group "/api/v1/templates": booking templates saved, listed, read and deleted,
// found for a relation or a bank line, booked on request, and the due recurring ones run.

#include "api/router.h"

namespace brevanto::api {

RouteGroup templates_routes();

}  // namespace brevanto::api
