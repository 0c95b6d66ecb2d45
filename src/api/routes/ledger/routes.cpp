#include "api/routes/ledger/routes.h"

#include "api/routes/ledger/handlers.h"

namespace brevanto::api {

RouteGroup ledger_routes() {
  using namespace ledger_handlers;
  RouteGroup group;
  group.get("/", list_accounts)
      .post("/", create_account)
      .get("/get", get_account)
      .put("/update", update_account)
      .del("/delete", delete_account)
      .get("/balance", get_account_balance)
      .get("/entries", list_account_entries);
  return group;
}

}  // namespace brevanto::api
