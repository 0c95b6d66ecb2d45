#pragma once
// Assembly of the API router: every route group under its prefix, wrapped in the common
// layers. Requests pass them outermost first: response headers, request trace, CORS
// (preflights end there), authentication, audit, handler.

#include <string>
#include <vector>

#include "api/app_state.h"
#include "api/layers.h"
#include "api/router.h"

namespace brevanto::api {

struct Mount {
  std::string prefix;
  RouteGroup group;
};

// The route groups of the API in mount order. Each of their routes names its replies, its
// operation id and its summary (the reference is made of them): one that does not is refused.
std::vector<Mount> api_route_groups();

// Reads BREVANTO_CORS_ORIGINS and mounts api_route_groups().
Router build_api_router(AppState state);
// The same over given groups and CORS settings.
Router build_api_router(AppState state, const std::vector<Mount>& mounts, CorsConfig cors);

}  // namespace brevanto::api
