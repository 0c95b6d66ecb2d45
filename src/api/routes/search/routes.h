#pragma once
// GET "/api/v1/search": the search box over the relations, ledger accounts, bookings and booking
// lines of the request's company (the query's company_id, admitted by the authentication
// layer). Reads only.

#include "api/router.h"

namespace brevanto::api {

RouteGroup search_routes();

}  // namespace brevanto::api
