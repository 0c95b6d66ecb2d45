// The review of bookings (journal/review.h): POST /api/v1/transactions/review for one
// booking and POST /api/v1/transactions/bulk for up to 500, for holders of "booking.review"
// in the request's company. The bulk "delete" needs "booking.delete" of the session user, as
// DELETE /api/v1/transactions/delete does, before anything is deleted.

#include "api/app_state.h"
#include "api/error_reply.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/journals/handlers.h"
#include "api/routes/journals/records.h"
#include "journal/bulk_wire.h"
#include "journal/review.h"
#include "journal/wire.h"

namespace brevanto::api {

Reply review_transaction(RequestContext& ctx) {
  auto body = json_body<ReviewBody>(ctx);
  const journal::ReviewStatus status = journal::parse_review_status(body.status);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string company = request_company_context(ctx, body.company_id);
  require_caller_permission(ctx, company, "booking.review");

  journal::set_review(storage, company, body.id,
                      journal::make_review(status, std::move(body.note),
                                           session_user_or_system(ctx.request.headers, storage)));
  return json_reply(journal::ReviewSet{status});
}

Reply bulk_update_transactions(RequestContext& ctx) {
  auto body = json_body<journal::TransactionBulkBody>(ctx);
  journal::check_bulk_ids(body.ids);
  const journal::BulkAction action = journal::parse_bulk_action(body.action);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string company = request_company_context(ctx, body.company_id);

  journal::BulkOutcome outcome;
  if (const std::optional<journal::ReviewStatus> status = journal::review_status_of(action)) {
    require_caller_permission(ctx, company, "booking.review");
    // One stamp for the whole request: every booking gets the same time and reviewer.
    const journal::Review review =
        journal::make_review(*status, std::move(body.note), session_user_or_system(ctx.request.headers, storage));
    outcome = journal::review_many(storage, company, body.ids, review);
  } else {
    require_session_permission(ctx.app(), ctx.request.headers, company, "booking.delete");
    outcome = journal::delete_many(storage, company, body.ids);
  }
  journal::BulkReply reply{action, outcome.succeeded, {}, outcome.succeeded.size(), outcome.failed.size()};
  // A failure without an error is a booking the company does not have.
  for (const journal::BulkFailure& failure : outcome.failed) {
    reply.failed.push_back({failure.id, failure.error ? item_error_text(*failure.error) : "not_found"});
  }
  return json_reply(reply);
}

}  // namespace brevanto::api
