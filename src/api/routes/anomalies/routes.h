#pragma once
// The route group mounted at "/api/v1/anomalies": the company's transactions with open
// anomalies, and the dismissal of one kind of anomaly for one transaction.

#include "api/router.h"

namespace brevanto::api {

RouteGroup anomalies_routes();

}  // namespace brevanto::api
