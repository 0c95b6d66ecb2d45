#include "api/routes/ledger/routes.h"

#include "api/routes/ledger/handlers.h"

namespace brevanto::api {

RouteGroup ledger_routes() {
  using namespace ledger_handlers;
  RouteGroup group;
  group.get("/", kMember, list_accounts)
      .post("/", needs("ledger.manage"), create_account)
      .get("/get", kMember, get_account)
      .put("/update", needs("ledger.manage"), update_account)
      .del("/delete", needs("ledger.manage"), delete_account)
      .get("/balance", kMember, get_account_balance)
      .get("/entries", kMember, list_account_entries);
  return group;
}

}  // namespace brevanto::api
