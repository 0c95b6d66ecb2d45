#pragma once
// The route group mounted at "/api/v1/approvals": the company's approval rules (list, create,
// update, delete) and the approval requests with their decisions (pending list and count,
// history of one transaction, decide).

#include "api/router.h"

namespace brevanto::api {

RouteGroup approvals_routes();

}  // namespace brevanto::api
