#pragma once
// The route group "/api/v1/time-entries": the time spent per client company, listed (GET "/"),
// added (POST "/", the company from the body), summed per action (GET "/summary") and deleted
// (DELETE "/:id"). Whoever may use the company may read them; adding and deleting need
// "booking.review" there. The entry records the session user who added it.

#include "api/router.h"

namespace brevanto::api {

RouteGroup time_entries_routes();

}  // namespace brevanto::api
