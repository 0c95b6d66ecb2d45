// Taking a booking out of the books (journal/reversal.h): DELETE /api/v1/transactions/delete
// with "booking.delete" held by the caller's session user in the request's company, and POST
// /api/v1/transactions/reverse for holders of "booking.reverse", which records the reversal in
// the audit trail of both bookings.

#include "api/app_state.h"
#include "audit/writer.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/journals/handlers.h"
#include "api/routes/journals/records.h"
#include "journal/reversal.h"
#include "journal/wire.h"
#include "json/shared_queries.h"
#include "json/shared_records.h"
#include "json/shared_replies.h"

namespace brevanto::api {
Reply delete_booking(RequestContext& ctx) {
  const auto item = query<json::IdCompanyQuery<std::optional<std::int64_t>>>(ctx);
  require_session_permission(ctx.app(), ctx.request.headers, ctx.company, "booking.delete");
  journal::delete_booking(ctx.app().storage, ctx.company, item.id.value_or(0));
  return json_reply(json::StatusReply<"deleted">{});
}

Reply reverse_booking(RequestContext& ctx) {
  const auto body = json_body<ReverseBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string company = request_company_context(ctx, body.company_id);
  require_caller_permission(ctx, company, "booking.reverse");
  const journal::Reversal reversal = journal::reverse(storage, company, body.id, body.reason, caller_user(ctx));

  const std::string original_id = std::to_string(reversal.original_id);
  const std::string reversal_id = std::to_string(reversal.reversal_id);
  audit::insert_audit_log(storage, company, "reverse", "transaction", original_id,
                   "Storno geboekt als #" + reversal_id + ": " + reversal.description);
  audit::insert_audit_log(storage, company, "reversed_from", "transaction", reversal_id,
                   "Draait boeking #" + original_id + " terug");

  return json_reply(reversal);
}

}  // namespace brevanto::api
