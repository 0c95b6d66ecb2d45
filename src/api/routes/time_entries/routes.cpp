#include "api/routes/time_entries/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "time_entries/wire.h"

namespace brevanto::api {
namespace {

// Time spent on a company's books is the office's record of its own work, not the client's.
constexpr std::string_view kTimeEntryRight = "booking.review";

Reply list_time_entries(RequestContext& ctx) {
  const auto q = query<time_entries::TimeEntryQuery>(ctx);
  const std::string company = request_company_context(ctx);
  const auto entries = time_entries::list_time_entries(storage_of(ctx), company, {q.from, q.to, q.action, q.limit});
  return Reply::json(200, time_entries::list_reply_json(company, entries));
}

Reply create_time_entry(RequestContext& ctx) {
  const auto body = json_body<time_entries::CreateEntryBody>(ctx);
  const std::string company = request_company_context(ctx, body.company_id);
  require_caller_permission(ctx, company, kTimeEntryRight);
  const auto created = time_entries::create_time_entry(
      storage_of(ctx), company, verified_session_user(ctx.request.headers, storage_of(ctx)),
      {body.action, body.minutes, body.note, body.entry_date});
  return Reply::json(200, time_entries::created_reply_json(company, created));
}

Reply time_entries_summary(RequestContext& ctx) {
  const auto q = query<time_entries::TimeEntryQuery>(ctx);
  const std::string company = request_company_context(ctx);
  const auto totals = time_entries::summarize_time_entries(storage_of(ctx), company, q.from, q.to);
  return Reply::json(200, time_entries::summary_reply_json(company, q.from, q.to, totals));
}

Reply delete_time_entry(RequestContext& ctx) {
  const std::int64_t id = path_id(ctx);
  const std::string company = request_company_context(ctx);
  require_caller_permission(ctx, company, kTimeEntryRight);
  time_entries::delete_time_entry(storage_of(ctx), company, id);
  return Reply::json(200, time_entries::deleted_reply_json(id));
}

}  // namespace

RouteGroup time_entries_routes() {
  RouteGroup group;
  group.get("/", kMember, list_time_entries, reads<time_entries::TimeEntryQuery>())
      .post("/", needs("booking.review"), create_time_entry, reads<time_entries::CreateEntryBody>())
      .get("/summary", kMember, time_entries_summary, reads<time_entries::TimeEntryQuery>())
      .del("/:id", needs("booking.review"), delete_time_entry);
  return group;
}

}  // namespace brevanto::api
