// PUT /api/v1/transactions/update: changing a booking (journal/change.h) in the request's
// company, for holders of "booking.update" there.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/journals/handlers.h"
#include "journal/booking_wire.h"
#include "journal/change.h"
#include "journal/wire.h"

namespace brevanto::api {

Reply update_booking(RequestContext& ctx) {
  auto body = json_body<journal::BookingBody>(ctx);
  // Taken before the next line moves the body away; change() needs these labels beside the
  // transaction.
  const journal::StatedLabels stated = journal::stated_labels(body);
  core::Transaction tx = journal::to_transaction(std::move(body));
  const storage::SqliteStorage& storage = ctx.app().storage;
  // The company is settled first and written back into the transaction, so that the permission
  // check below and the change itself concern the same company.
  tx.company_id = request_company_context(ctx, tx.company_id);
  require_caller_permission(ctx, tx.company_id, "booking.update");

  return json_reply(journal::BookingChanged{journal::change(storage, std::move(tx), stated, caller_user(ctx))});
}

}  // namespace brevanto::api
