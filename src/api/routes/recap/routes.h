#pragma once
// The route group "/api/v1/recap": what changed in a company since the user last dismissed
// the recap (GET "/"), the detail of the changes outside bank, bookings and mail
// (GET "/changes"), and the dismissal (POST "/seen"). For the members of the company.

#include "api/router.h"

namespace brevanto::api {

RouteGroup recap_router();

}  // namespace brevanto::api
