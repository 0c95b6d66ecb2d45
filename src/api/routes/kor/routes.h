#pragma once
// The route group "/api/v1/kor": the small-business VAT scheme of a company (vat/kor.h). Any
// user of the company watches the status; switching the scheme on or off changes a setting of
// the company and needs "admin.settings" there, and each switch writes an audit row of its own
// beside the one of the audit layer.

#include "api/router.h"

namespace brevanto::api {

RouteGroup kor_routes();

}  // namespace brevanto::api
