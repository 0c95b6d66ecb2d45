/*
 * Serves the closing of fiscal years over HTTP: the close itself, a status across years, and a
 * checklist that can be read and updated step by step. A handler takes its input from the path,
 * query or body, settles which company is meant, calls the yearend function with the request's
 * storage and wraps the result as JSON. The two handlers that write check the caller's permission
 * for that company before they touch the books or the checklist. No state is kept here between
 * requests.
 */
#include "api/routes/year_end/routes.h"

#include <cstdint>
#include <string>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "json/shared_queries.h"
#include "yearend/checklist.h"
#include "yearend/close_year.h"
#include "yearend/status.h"
#include "yearend/wire.h"

namespace brevanto::api {
namespace {

// Acts on ctx.company throughout: the permission check and the close must name the same company,
// or a right held in one would change the books of another.
Reply close_year(RequestContext& ctx) {
  const std::int32_t year = path_param<std::int32_t>(ctx, "year");
  const auto q = query<yearend::CloseYearQuery>(ctx);
  // Two unvalidated entries and every period closed: only for a caller who may book here.
  require_caller_permission(ctx, ctx.company, "booking.create");
  // The options in braces are filled by position: result account, capital account, then the flag
  // that skips the opening balance.
  const yearend::YearClose close = yearend::close_year(
      storage_of(ctx), ctx.company, year, {q.result_account_id, q.capital_account_id, q.skip_opening_balance});
  return api::json_reply(yearend::close_reply(year, close));
}

Reply status(RequestContext& ctx) {
  // The parsed query is dropped; the status below is taken for ctx.company.
  query<json::CompanyQuery>(ctx);
  return api::json_reply(yearend::YearEndStatus{yearend::year_end_status(storage_of(ctx), ctx.company)});
}

Reply checklist(RequestContext& ctx) {
  const std::int32_t year = path_param<std::int32_t>(ctx, "year");
  const auto q = query<json::CompanyQuery>(ctx);
  // Unlike the status, the company here is resolved from the headers and the query's company_id.
  const std::string company = request_company_context(ctx.request.headers, q.company_id, storage_of(ctx));
  return api::json_reply(yearend::checklist_reply(year, yearend::year_end_checklist(storage_of(ctx), company, year)));
}

Reply update_step(RequestContext& ctx) {
  const std::int32_t year = path_param<std::int32_t>(ctx, "year");
  const std::string step_key = path_param<std::string>(ctx, "step_key");
  const auto body = json_body<yearend::ChecklistStepBody>(ctx);
  yearend::require_step_key(step_key);
  // The body may name the company, so the permission is checked against this resolved value, the
  // same one the update writes to.
  const std::string company = request_company_context(ctx, body.company_id);
  // Ticking off the closing work is the accountant's review, not the client's.
  require_caller_permission(ctx, company, "booking.review");
  const yearend::StepRow row = yearend::update_checklist_step(
      storage_of(ctx), company, year, step_key, {body.completed, body.marked_na, body.notes},
      verified_session_user(ctx.request.headers, storage_of(ctx)));
  return api::json_reply(yearend::StepUpdated{step_key, row});
}

}  // namespace

// The names in the patterns must match those the handlers pass to path_param: a PUT to
// "/2024/checklist/" plus a key gives update_step the year 2024 and that key.
RouteGroup year_end_routes() {
  RouteGroup group;
  group
      .post("/:year/close", needs("booking.create"), close_year,
            operation("closeYear", "Close a fiscal year: its result to equity, its periods closed, the next one opened")
                .reads<yearend::CloseYearQuery>()
                .path_param<std::int32_t>("year")
                .answers<yearend::YearCloseReply>()
                .refuses(403, "the next year is closed already, so its opening entry cannot go in "
                              "(error.period_closed)"))
      .get("/status", kMember, status,
           operation("getYearEndStatus", "Every year with bookings: its open and closed periods and its result")
               .reads<json::CompanyQuery>()
               .answers<yearend::YearEndStatus>())
      .get("/:year/checklist", kMember, checklist,
           operation("getYearEndChecklist", "The year-end checklist of a year, each step with its live check")
               .reads<json::CompanyQuery>()
               .path_param<std::int32_t>("year")
               .answers<yearend::ChecklistReply>())
      .put("/:year/checklist/:step_key", needs("booking.review"), update_step,
           operation("updateYearEndChecklistStep", "Tick off a year-end checklist step, or mark it not applicable")
               .reads<yearend::ChecklistStepBody>()
               .path_param<std::int32_t>("year")
               .path_param<std::string>("step_key")
               .answers<yearend::StepUpdated>());
  return group;
}

}  // namespace brevanto::api
