#pragma once
// The route group "/api/v1/annual-report": the annual report and its configuration, the
// partners' side of the year end, the fixed-asset register with its depreciation and the
// small-business investment deduction.

#include "api/router.h"

namespace brevanto::api {

RouteGroup annual_report_routes();

}  // namespace brevanto::api
