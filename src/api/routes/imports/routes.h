#pragma once

#include "api/router.h"

namespace brevanto::api {

// /api/v1/imports: the CSV imports of relations and VAT codes (of the request's company) and
// of currencies and exchange rates (of the installation).
RouteGroup imports_routes();

}  // namespace brevanto::api
