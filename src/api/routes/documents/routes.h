#pragma once

#include "api/router.h"

namespace brevanto::api {

// /api/v1/documents: upload, list, download and delete a company's documents.
RouteGroup documents_routes();

}  // namespace brevanto::api
