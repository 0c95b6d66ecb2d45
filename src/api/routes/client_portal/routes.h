#pragma once
// The client portal, mounted at "/api/v1/client": the dashboard and the paged bookings
// ("client.view"), the private tag of one booking ("client.tag_private") and the upload of
// documents into the receipt inbox ("client.upload"), each key held by the session user in the
// request's company.

#include "api/router.h"

namespace brevanto::api {

RouteGroup client_portal_routes();

}  // namespace brevanto::api
