#pragma once
// The route group "/api/v1/workbench": one workflow status for many client companies
// (POST "/bulk-workflow") and their annual reports as one ZIP archive
// (POST "/bulk-jaarrekening"). The routes span companies: each listed company is judged against
// the caller's rights, read once per request, and the request's own company (none: "default")
// is not asked for. A company the caller may not use, or may not change, is reported among the
// outcomes.

#include "api/router.h"
#include "workbench/workbench.h"

namespace brevanto::api {

// render makes the reports; none: the annual-report PDF writer.
RouteGroup workbench_router(workbench::RenderAnnualReport render = {});

}  // namespace brevanto::api
