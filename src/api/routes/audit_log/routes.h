#pragma once
// The route group mounted at "/api/v1/audit": one page of a company's audit rows as JSON, and
// all of them as the CSV file "audit_log.csv". Both need "admin.audit" in that company.

#include "api/router.h"

namespace brevanto::api {

RouteGroup audit_routes();

}  // namespace brevanto::api
