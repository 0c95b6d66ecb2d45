#pragma once
// The route group "/api/v1/analysis": a company's analysis dimensions, their values, the tags
// that put transaction lines under values, and how often a value is used.

#include "api/router.h"

namespace brevanto::api {

RouteGroup analysis_routes();

}  // namespace brevanto::api
