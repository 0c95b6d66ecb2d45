#pragma once
// The route group mounted at "/api/v1/mailbox": the receipt inbox (the message list, dismissing
// and processing a message, an attachment's download), the company's mailbox filters, the test
// of the saved connection and the on-demand poll. Writes take "mailbox.read" in the company
// they act on.

#include "api/router.h"

namespace brevanto::api {

RouteGroup mailbox_routes();

}  // namespace brevanto::api
