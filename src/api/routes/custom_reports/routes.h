#pragma once
// The route group "/api/v1/custom-reports": saved report definitions (list, create, get,
// update, delete), running a saved report and previewing an unsaved one, and the dashboard
// items of pinned or named reports.
//
// A company_id in a body must name the request's company. The calling user owns the reports
// they create and alone may change their own; writing definitions needs "report.custom".

#include "api/router.h"

namespace brevanto::api {

RouteGroup custom_reports_routes();

}  // namespace brevanto::api
