/*
 * Builds the route table for the chart of accounts, account balances and ledger entries. Reading
 * asks membership of the company; creating, changing and deleting ask "ledger.manage". Those
 * writes also list PendingApproval as an answer, because their handlers pass through held_by_gate
 * and return its reply without writing when the change is held.
 */
#include "api/routes/ledger/routes.h"

#include "api/routes/ledger/handlers.h"
#include "api/routes/ledger/queries.h"
#include "approvals/wire.h"
#include "json/shared_queries.h"
#include "json/shared_records.h"
#include "json/shared_replies.h"
#include "ledger/wire.h"

namespace brevanto::api {

// The key "ledger.manage" is checked again inside the write handlers: create and update for the
// body's company, delete for ctx.company. A new name for the key must reach kManageLedger in the
// handlers as well.
RouteGroup ledger_routes() {
  using namespace ledger_handlers;
  // "/balance" and "/entries" fall back to kDefaultFiscalYear when the query names no year, so a
  // caller who wants the current year has to send it.
  RouteGroup group;
  group
      .get("/", kMember, list_accounts,
           operation("listLedgerAccounts", "List a page of the chart of accounts, filtered and sorted")
               .reads<json::LedgerListQuery>()
               .answers<core::PaginatedResult<core::LedgerAccount>>())
      .post("/", needs("ledger.manage"), create_account,
            operation("createLedgerAccount", "Add a ledger account, or hold its creation for approval")
                .reads<core::LedgerAccount>()
                .answers<json::Created, approvals::PendingApproval>()
                .refuses(409, "the company has an account of that id (error.already_exists)"))
      .get("/get", kMember, get_account,
           operation("getLedgerAccount", "One ledger account")
               .reads<json::IdCompanyQuery<json::OptText>>()
               .answers<core::LedgerAccount>())
      .put("/update", needs("ledger.manage"), update_account,
           operation("updateLedgerAccount", "Change a ledger account, or hold the change for approval")
               .reads<core::LedgerAccount>()
               .answers<json::StatusReply<"updated">, approvals::PendingApproval>())
      .del("/delete", needs("ledger.manage"), delete_account,
           operation("deleteLedgerAccount", "Delete a ledger account that no line uses, or hold it for approval")
               .reads<json::IdCompanyQuery<json::OptText>>()
               .answers<json::StatusReply<"deleted">, approvals::PendingApproval>())
      .get("/balance", kMember, get_account_balance,
           operation("getLedgerAccountBalance", "An account's posted totals over a fiscal year, up to a period")
               .reads<AccountBalanceQuery>()
               .answers<core::AccountBalance>())
      .get("/entries", kMember, list_account_entries,
           operation("listLedgerEntries", "A page of the posted lines on one account in a fiscal year")
               .reads<LedgerEntriesQuery>()
               .answers<core::PaginatedResult<ledger::Entry>>());
  return group;
}

}  // namespace brevanto::api
