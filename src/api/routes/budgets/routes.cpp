/*
 * Turns HTTP requests about budgets into calls on the budgets functions and their results into
 * JSON replies. A handler first decodes its query or body, then settles which company the call is
 * for, and only then touches storage. Handlers with a body get the company from body_company_with,
 * while those with a query use ctx.company. The handlers share no state of their own. The route
 * table at the end ties each one to its path, its access rule and the types it reads and answers.
 */
#include "api/routes/budgets/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "budgets/alerts.h"
#include "budgets/cells.h"
#include "budgets/copy.h"
#include "budgets/store.h"
#include "budgets/variance.h"
#include "budgets/wire.h"
#include "core/clock.h"
#include "json/shared_queries.h"
#include "json/shared_replies.h"

namespace brevanto::api {
namespace {

// The route table writes this key out again as a literal, so a change here must be made there too,
// or the route and its handler will ask for different permissions.
constexpr std::string_view kEditBudgets = "ledger.manage";
// Asked for before the dry-run branch, so a preview needs it as much as a real mailing does.
constexpr std::string_view kMailAlerts = "report.export";

// The company named in the body, admitted for the caller, who must hold the key there.
std::string body_company_with(const RequestContext& ctx, const std::optional<std::string>& company,
                              std::string_view key) {
  // The company is settled first because the permission is looked up in that company. Callers must
  // go on with the returned id, not with the optional one from the body.
  const std::string checked = request_company_context(ctx, company);
  require_caller_permission(ctx, checked, key);
  return checked;
}

// Makes no permission check of its own and relies on the route's kMember rule. The year asked for
// is repeated in the reply beside its cells.
Reply list_budgets(RequestContext& ctx) {
  const auto q = query<json::YearQuery<>>(ctx);
  return json_reply(budgets::BudgetList{q.year, budgets::list_cells(storage_of(ctx), ctx.company, q.year)});
}

Reply upsert_budget(RequestContext& ctx) {
  const auto body = json_body<budgets::UpsertBody>(ctx);
  const std::string company = body_company_with(ctx, body.company_id, kEditBudgets);
  // The cell is filled by position: account, month, amount, note. A reordering of the target's
  // members has to be followed here.
  budgets::save_budget_cell(storage_of(ctx), company, body.fiscal_year,
                            {body.account_id, body.month, body.amount, body.note});
  return json_reply(json::StatusReply<"saved">{});
}

Reply bulk_upsert_budgets(RequestContext& ctx) {
  const auto body = json_body<budgets::BudgetBulkBody>(ctx);
  const std::string company = body_company_with(ctx, body.company_id, kEditBudgets);
  // The reply reports the count the save returns, not the number of cells in the body.
  const std::size_t count = budgets::save_budget_cells(storage_of(ctx), company, body);
  return json_reply(budgets::BudgetsSaved{count});
}

Reply delete_budget(RequestContext& ctx) {
  const auto q = query<budgets::BudgetKeyQuery>(ctx);
  // There is no body to name a company here, so the key is checked directly against ctx.company,
  // the same id the delete then uses.
  require_caller_permission(ctx, ctx.company, kEditBudgets);
  // Company, fiscal year, account and month together name the cell. The handler reads no result,
  // so it answers "deleted" whenever the call returns without throwing.
  budgets::delete_budget_cell(storage_of(ctx), ctx.company, q.fiscal_year, q.account_id, q.month);
  return json_reply(json::StatusReply<"deleted">{});
}

Reply copy_budget_year(RequestContext& ctx) {
  const auto body = json_body<budgets::CopyFromBody>(ctx);
  const std::string company = body_company_with(ctx, body.company_id, kEditBudgets);
  // One company is passed for both years, so a copy stays inside it. The reply repeats the two
  // years next to the result, so that it can be read without the request.
  const budgets::CopyResult result = budgets::copy_budget_year(storage_of(ctx), company, body.source_year,
                                                               body.target_year, body.multiplier, body.overwrite);
  return json_reply(budgets::BudgetCopied{body.source_year, body.target_year, result});
}

Reply budget_variance(RequestContext& ctx) {
  const auto q = query<budgets::BudgetVarianceQuery>(ctx);
  // Works in two steps: budget_variance computes the figures for the context's company, then
  // variance_reply shapes them into the type the route declares.
  return json_reply(
      budgets::variance_reply(budgets::budget_variance(storage_of(ctx), ctx.company, q.year, q.account_id)));
}

Reply trigger_budget_alerts(RequestContext& ctx) {
  const auto body = json_body<budgets::AlertParams>(ctx);
  const std::string company = body_company_with(ctx, body.company_id, kMailAlerts);
  // Without a through_month the current month in UTC is used, not the local one: at 00:30 on 1
  // March in a zone one hour ahead of UTC, the value is still 2. The default depends on today
  // alone, not on body.year.
  const std::uint8_t through_month = body.through_month.value_or(static_cast<std::uint8_t>(core::today_utc().month()));
  const storage::SqliteStorage& storage = storage_of(ctx);
  // The preview branch only computes the overruns and returns before the mailing call, so body.to
  // plays no part in it. It has to fetch the company's alert threshold itself, whereas
  // send_budget_alerts is called without one.
  if (body.dry_run) {
    auto overruns = budgets::compute_budget_overruns(storage, company, body.year, through_month,
                                                     budgets::alert_threshold(storage, company));
    return json_reply(budgets::alerts_preview_reply(std::move(overruns)));
  }
  // Left non-const so that its two members can be moved into the reply. The recipients reported
  // are those in the returned run, not the body's own field.
  budgets::AlertRun run = budgets::send_budget_alerts(storage, company, body.year, through_month, body.to);
  return json_reply(budgets::alerts_run_reply(std::move(run.overruns), std::move(run.to)));
}

}  // namespace

// Paths are relative to the group's prefix. The types under reads and answers describe the handler
// beside them, so a handler that changes its body, query or reply type needs its entry changed
// too. The alerts route lists two answers, one for each branch of its handler.
RouteGroup budgets_routes() {
  RouteGroup group;
  group
      .get("/", kMember, list_budgets,
           operation("listBudgets", "The budget cells of a fiscal year")
               .reads<json::YearQuery<>>()
               .answers<budgets::BudgetList>())
      .post("/", needs("ledger.manage"), upsert_budget,
            operation("saveBudget", "Save the budget of one account in one month")
                .reads<budgets::UpsertBody>()
                .answers<json::StatusReply<"saved">>())
      .post("/bulk", needs("ledger.manage"), bulk_upsert_budgets,
            operation("saveBudgets", "Save many budget cells of a year at once")
                .reads<budgets::BudgetBulkBody>()
                .answers<budgets::BudgetsSaved>())
      .del("/delete", needs("ledger.manage"), delete_budget,
           operation("deleteBudget", "Delete the budget of one account in one month")
               .reads<budgets::BudgetKeyQuery>()
               .answers<json::StatusReply<"deleted">>())
      .post("/copy-from", needs("ledger.manage"), copy_budget_year,
            operation("copyBudgetYear", "Copy a year's budget to another year, times a multiplier")
                .reads<budgets::CopyFromBody>()
                .answers<budgets::BudgetCopied>())
      .get("/variance", kMember, budget_variance,
           operation("getBudgetVariance", "Budget against the posted figures, per account and month")
               .reads<budgets::BudgetVarianceQuery>()
               .answers<budgets::VarianceReply>())
      .post("/send-alerts", needs("report.export"), trigger_budget_alerts,
            operation("sendBudgetAlerts", "Mail the accounts over budget, or preview them in a dry run")
                .reads<budgets::AlertParams>()
                .answers<budgets::AlertsPreview, budgets::AlertsRun>());
  return group;
}

}  // namespace brevanto::api
