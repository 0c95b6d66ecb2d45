#pragma once
// The question threads on bookings, mounted at "/api/v1": the thread of a booking (read,
// post, resolve, reopen) under "/transactions/:id/questions" and the company's thread list at
// "/questions/threads". The acting user is the user of the request's session; an API key
// alone has none here.

#include "api/router.h"

namespace brevanto::api {

RouteGroup questions_routes();

}  // namespace brevanto::api
