#pragma once
// The route group "/api/v1/vat": a company's VAT codes, their rate periods and the rate in
// force on a date, the mapping of ledger accounts to the boxes of the VAT return, which
// returns have been filed, and the intra-community listing of a quarter.

#include "api/router.h"

namespace brevanto::api {

RouteGroup vat_routes();

}  // namespace brevanto::api
