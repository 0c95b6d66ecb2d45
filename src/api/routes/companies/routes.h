#pragma once
// The route group "/api/v1/companies": the companies a caller sees (list, one company, the
// accountant's dashboard), the administrator's creation, change and purge of a company
// ("admin.companies" in company "default"), the workflow status of a company, and the
// downloads of the whole database ("admin.settings" in company "default").

#include "api/router.h"

namespace brevanto::api {

RouteGroup companies_routes();

}  // namespace brevanto::api
