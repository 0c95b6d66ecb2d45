#pragma once
// The route group "/api/v1/ledger": the chart of accounts of a company, the balance of one
// account over a fiscal year and its ledger card (the posted lines booked on it).

#include "api/router.h"

namespace brevanto::api {

RouteGroup ledger_routes();

}  // namespace brevanto::api
