#pragma once
// The route group "/api/v1/yearend": the year close (needs "booking.create", also of a caller
// known by an API key, judged by the key's user), the year-end status of every year, and the
// year-end checklist with its live checks, whose steps are ticked off by holders of
// "booking.review".

#include "api/router.h"

namespace brevanto::api {

RouteGroup year_end_routes();

}  // namespace brevanto::api
