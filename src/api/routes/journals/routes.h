#pragma once
// The route groups of journals and bookings: "/api/v1/journals" (the journals themselves,
// booking, and the bridge-statement proposal) and "/api/v1/transactions" (list, detail,
// change, delete and reversal of bookings).

#include "api/router.h"

namespace brevanto::api {

RouteGroup journals_routes();
RouteGroup transactions_routes();

}  // namespace brevanto::api
