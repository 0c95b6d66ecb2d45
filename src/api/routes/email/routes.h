#pragma once

#include "api/router.h"

namespace brevanto::api {

// The e-mail group under /api/v1/email: the weekly summary and a period's profit and loss,
// mailed at once for the company the body names, which must be the request's company.
RouteGroup email_routes();

}  // namespace brevanto::api
