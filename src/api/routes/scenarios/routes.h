#pragma once
// The route group "/api/v1/scenarios": what-if copies of a company, made (POST "/", the parent
// from the body), listed per parent (GET "/"), removed whole (DELETE "/:id") and compared with
// their parent (GET "/:id/compare"). The list admits whoever may use the parent; comparison
// needs a session user who may use the parent; creation and removal also need "booking.create"
// in the parent.

#include "api/router.h"

namespace brevanto::api {

RouteGroup scenarios_router();

}  // namespace brevanto::api
