#pragma once
// The bank route groups: "/api/v1/bank" (statement upload, the staging inbox, the import
// profiles) and "/api/v1/bank/match-rules" (the company's match rules).

#include "api/router.h"

namespace brevanto::api {

RouteGroup bank_routes();
RouteGroup bank_rules_routes();

}  // namespace brevanto::api
