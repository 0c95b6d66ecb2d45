#pragma once
// The route group mounted at "/api/v1/peppol": POST "/upload" takes a received UBL invoice or
// credit note (the multipart part "file") and answers a proposed purchase booking; nothing is
// stored. It takes "mailbox.read" in the company and counts against the caller's feature limit.

#include "api/router.h"

namespace brevanto::api {

RouteGroup peppol_routes();

}  // namespace brevanto::api
