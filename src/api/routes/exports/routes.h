#pragma once
// The route group mounted at "/api/v1/exports": the full export of a company (limited per
// caller), the accountant bundle of a fiscal year as a download or mailed, and the six
// master-data lists as CSV files. The downloads are reads and take no permission key of their
// own; mailing the bundle sends a company's figures out and takes "report.export" in the body's
// company, which must pass the request's company test first.

#include "api/router.h"

namespace brevanto::api {

RouteGroup exports_router();

}  // namespace brevanto::api
