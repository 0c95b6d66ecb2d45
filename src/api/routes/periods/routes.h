#pragma once
// The route group "/api/v1/periods": the fiscal periods of a year, listed, created (the
// twelve months; existing periods keep their state) and closed one at a time. A close may mail
// the month's profit and loss (setting email_on_period_close "true") and the accounts over
// budget (budget_alert_enabled "true"); how a notice went is reported in the reply and never
// undoes the close. Creating and closing need "journal.manage", whose books the periods govern.

#include "api/router.h"

namespace brevanto::api {

RouteGroup periods_routes();

}  // namespace brevanto::api
