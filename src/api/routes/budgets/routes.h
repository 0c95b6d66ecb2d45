#pragma once
// The route group "/api/v1/budgets": the monthly budget cells of a year (listed, saved one or
// many at once, deleted), the copy of a year's budget to another year, the variance against
// the posted figures, and the mail of the accounts over budget (with a dry run).
//
// Routes with a body take their company from its company_id, checked against the caller
// before anything is read. Writing the cells and the copy need "ledger.manage" (the budgets
// are kept per ledger account); the alert mail sends the figures out, so it needs
// "report.export".

#include "api/router.h"

namespace brevanto::api {

RouteGroup budgets_routes();

}  // namespace brevanto::api
