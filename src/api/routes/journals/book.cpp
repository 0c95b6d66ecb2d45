// POST /api/v1/journals/book: the booking road (journal/booking.h) in the request's company,
// for holders of "booking.create" there; "force=true" books a booking that looks like a
// duplicate. The body is a booking as a caller states it (journal/booking_wire.h).

#include <variant>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/journals/handlers.h"
#include "api/routes/journals/records.h"
#include "journal/booking.h"
#include "journal/booking_wire.h"
#include "journal/wire.h"

namespace brevanto::api {

Reply book_journal_entry(RequestContext& ctx) {
  const auto options = query<BookQuery>(ctx);
  auto body = json_body<journal::BookingBody>(ctx);
  const journal::StatedLabels stated = journal::stated_labels(body);
  core::Transaction tx = journal::to_transaction(std::move(body));
  const storage::SqliteStorage& storage = ctx.app().storage;
  tx.company_id = request_company_context(ctx, tx.company_id);
  require_caller_permission(ctx, tx.company_id, "booking.create");

  const journal::BookOutcome outcome = journal::book(storage, std::move(tx), options.force, stated, caller_user(ctx));
  return std::visit([](const auto& answer) { return json_reply(answer); }, outcome);
}

}  // namespace brevanto::api
