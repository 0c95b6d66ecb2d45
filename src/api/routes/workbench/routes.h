#pragma once
// The route group "/api/v1/workbench": one workflow status for many client companies
// (POST "/bulk-workflow") and their annual reports as one ZIP archive
// (POST "/bulk-jaarrekening"). Each listed company is admitted on its own, as a company named
// in a body is; one the caller may not use is reported among the outcomes.

#include "api/router.h"
#include "workbench/workbench.h"

namespace brevanto::api {

// render makes the reports; none: the annual-report PDF writer.
RouteGroup workbench_router(workbench::RenderAnnualReport render = {});

}  // namespace brevanto::api
