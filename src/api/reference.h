#pragma once
// The API reference: an OpenAPI 3.1 document written from the registered routes, who may call
// each, and the query and body records each route names where it is registered
// (RouteRecords). docs/openapi.json is this document; `make api-reference` writes it again.

#include <string>
#include <vector>

#include "api/api_router.h"

namespace brevanto::api {

// The document over these route groups, as a JSON text with a final line break; the same
// groups always give the same text.
std::string api_reference(const std::vector<Mount>& mounts);

}  // namespace brevanto::api
