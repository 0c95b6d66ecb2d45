#include "api/routes/ledger/routes.h"

#include "api/routes/ledger/handlers.h"
#include "api/routes/ledger/queries.h"
#include "json/shared_queries.h"
#include "json/shared_records.h"

namespace brevanto::api {

RouteGroup ledger_routes() {
  using namespace ledger_handlers;
  RouteGroup group;
  group.get("/", kMember, list_accounts, reads<json::LedgerListQuery>())
      .post("/", needs("ledger.manage"), create_account, reads<core::LedgerAccount>().refuses(409))
      .get("/get", kMember, get_account, reads<json::IdCompanyQuery<json::OptText>>())
      .put("/update", needs("ledger.manage"), update_account, reads<core::LedgerAccount>())
      .del("/delete", needs("ledger.manage"), delete_account, reads<json::IdCompanyQuery<json::OptText>>())
      .get("/balance", kMember, get_account_balance, reads<AccountBalanceQuery>())
      .get("/entries", kMember, list_account_entries, reads<LedgerEntriesQuery>());
  return group;
}

}  // namespace brevanto::api
