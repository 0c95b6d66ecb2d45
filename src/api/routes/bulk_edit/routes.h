#pragma once
// The route group "/api/v1/bulk-edit": POST "/preview" shows what a bulk change to booked lines
// would touch, POST "/apply" carries it out. Both take the company from the body's company_id,
// checked against the caller before anything is read. Applying rewrites booked lines, so it
// needs "booking.update"; the preview changes nothing and is open to whoever may use the
// company.

#include "api/router.h"

namespace brevanto::api {

RouteGroup bulk_edit_routes();

}  // namespace brevanto::api
