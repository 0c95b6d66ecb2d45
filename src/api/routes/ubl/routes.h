#pragma once
// The route group mounted at "/api/v1/ubl": a booked sales transaction as a UBL invoice, as a
// file download ("/") or inside a JSON preview ("/preview"). Both only read.

#include "api/router.h"

namespace brevanto::api {

RouteGroup ubl_router();

}  // namespace brevanto::api
