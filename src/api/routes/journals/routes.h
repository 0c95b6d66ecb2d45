#pragma once
// The route groups of journals and bookings: "/api/v1/journals" (the journals themselves and
// booking) and "/api/v1/transactions" (list, detail, change, delete and reversal of bookings).

#include <string>

#include "api/http.h"
#include "api/router.h"
#include "storage/sqlite_storage.h"

namespace brevanto::api {

RouteGroup journals_routes();
RouteGroup transactions_routes();

// The reviewer of a booking: the user of the request's current (unexpired) session in
// "x-session-id", else the text "system". Never fails.
std::string session_user_or_system(const Headers& headers, const storage::SqliteStorage& storage);

}  // namespace brevanto::api
