#pragma once
// The route group mounted at "/api/v1/integrity": the stored outcome of a company's last ledger
// integrity check, and a check run at once. Both need "admin.audit" in company "default" by a
// session; the check run at once also counts against the feature limiter.

#include "api/router.h"

namespace brevanto::api {

RouteGroup integrity_routes();

}  // namespace brevanto::api
