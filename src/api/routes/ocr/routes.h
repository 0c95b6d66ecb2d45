#pragma once
// The route group mounted at "/api/v1/ocr": the recognition status, the extraction of one
// uploaded receipt or invoice, and the learned supplier rules (learn, list, delete, dismiss).
// Every route takes "mailbox.read" in its company, as the receipt inbox does, so a client of the
// office cannot use them; writing a rule takes "booking.create" there: the rules shape the
// bookings proposed from receipts.

#include "api/router.h"

namespace brevanto::api {

RouteGroup ocr_routes();

}  // namespace brevanto::api
