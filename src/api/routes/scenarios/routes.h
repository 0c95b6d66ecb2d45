#pragma once
// The route group "/api/v1/scenarios": what-if copies of a company, made (POST "/", the parent
// from the body), listed per parent (GET "/"), removed whole (DELETE "/:id") and compared with
// their parent (GET "/:id/compare"). Creation and the list admit whoever may use the parent;
// removal and comparison need a session user who may use the parent.

#include "api/router.h"

namespace brevanto::api {

RouteGroup scenarios_router();

}  // namespace brevanto::api
