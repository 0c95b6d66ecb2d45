#pragma once
// The route group mounted at "/api/v1/xaf": the import and the preview of an uploaded XAF 3.2
// or CLAIR audit file (a multipart form whose parts together are the file), and the XAF 3.2
// download of a company's fiscal year. Each is limited per caller and feature.

#include "api/router.h"

namespace brevanto::api {

RouteGroup xaf_router();

}  // namespace brevanto::api
