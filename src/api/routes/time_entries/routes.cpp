/*
 * Turns four HTTP calls on time entries into calls to the time_entries functions. A handler reads
 * its input first, then settles the company with request_company_context, and only then touches
 * storage. The two writes ask for the right twice: in the route table through needs(...), and in
 * the handler for the company just settled. The two reads rest on kMember and that company check
 * alone.
 */
#include "api/routes/time_entries/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "json/shared_queries.h"
#include "time_entries/wire.h"

namespace brevanto::api {
namespace {

// Time spent on a company's books is the office's record of its own work, not the client's.
constexpr std::string_view kTimeEntryRight = "booking.review";

// The reply carries the settled company, not the text of the query.
Reply list_time_entries(RequestContext& ctx) {
  const auto q = query<time_entries::TimeEntryQuery>(ctx);
  const std::string company = request_company_context(ctx);
  // The dates travel as text, made by json::date_text; action and limit narrow the list too.
  const auto entries = time_entries::list_time_entries(
      storage_of(ctx), company, {json::date_text(q.from), json::date_text(q.to), q.action, q.limit});
  return json_reply(time_entries::list_reply(company, entries));
}

// The body may name another company than the request's own, so the right is checked on the settled
// one, and before the insert. The user comes from the verified session, so the body has no say in
// who is recorded.
Reply create_time_entry(RequestContext& ctx) {
  const auto body = json_body<time_entries::CreateEntryBody>(ctx);
  const std::string company = request_company_context(ctx, body.company_id);
  require_caller_permission(ctx, company, kTimeEntryRight);
  const auto created = time_entries::create_time_entry(
      storage_of(ctx), company, verified_session_user(ctx.request.headers, storage_of(ctx)),
      {body.action, body.minutes, body.note, body.entry_date});
  return json_reply(time_entries::created_reply(company, created));
}

// Shares its query type with the list, but passes on only the two dates: action and limit do not
// affect the totals.
Reply time_entries_summary(RequestContext& ctx) {
  const auto q = query<time_entries::TimeEntryQuery>(ctx);
  const std::string company = request_company_context(ctx);
  const auto totals =
      time_entries::summarize_time_entries(storage_of(ctx), company, json::date_text(q.from), json::date_text(q.to));
  return json_reply(time_entries::summary_reply(company, q.from, q.to, totals));
}

Reply delete_time_entry(RequestContext& ctx) {
  const std::int64_t id = path_param<std::int64_t>(ctx, "id");
  const std::string company = request_company_context(ctx);
  require_caller_permission(ctx, company, kTimeEntryRight);
  // Company and id go together, so the deletion gets the same company the right was checked in.
  time_entries::delete_time_entry(storage_of(ctx), company, id);
  return json_reply(time_entries::TimeEntryDeleted{id});
}

}  // namespace

// The needs("booking.review") literals repeat kTimeEntryRight; change them together, or table and
// handlers ask for different rights.
RouteGroup time_entries_routes() {
  RouteGroup group;
  group
      .get("/", kMember, list_time_entries,
           operation("listTimeEntries", "List a company's time entries, newest day first")
               .reads<time_entries::TimeEntryQuery>()
               .answers<time_entries::TimeEntryList>())
      .post("/", needs("booking.review"), create_time_entry,
            operation("createTimeEntry", "Register minutes spent on one action on one day")
                .reads<time_entries::CreateEntryBody>()
                .answers<time_entries::TimeEntryCreated>())
      .get("/summary", kMember, time_entries_summary,
           operation("summarizeTimeEntries", "Total the minutes per action between two dates")
               .reads<time_entries::TimeEntryQuery>()
               .answers<time_entries::TimeEntrySummary>())
      .del("/:id", needs("booking.review"), delete_time_entry,
           operation("deleteTimeEntry", "Delete one time entry")
               .path_param<std::int64_t>("id")
               .answers<time_entries::TimeEntryDeleted>());
  return group;
}

}  // namespace brevanto::api
