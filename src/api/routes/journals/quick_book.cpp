// POST /api/v1/transactions/quick-book: a sale or purchase from one gross amount
// (journal/quick_booking.h), for holders of "booking.create" in the request's company.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/journals/handlers.h"
#include "api/routes/journals/records.h"
#include "journal/quick_booking.h"
#include "journal/wire.h"

namespace brevanto::api {

Reply quick_book(RequestContext& ctx) {
  auto body = json_body<QuickBookBody>(ctx);
  // Parsed ahead of the company and the permission, so a kind that fails to parse is reported
  // before a missing permission.
  const journal::QuickKind kind = journal::parse_quick_kind(body.kind);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string company = request_company_context(ctx, body.company_id);
  require_caller_permission(ctx, company, "booking.create");

  // The values are matched by position. The category and payment accounts are both strings, so
  // swapping them would still compile and book to the wrong sides. The moves leave the body spent;
  // nothing may read its moved members after this.
  const journal::QuickBooked booked =
      journal::quick_book(storage, company,
                          {kind, std::move(body.amount_inc_vat), body.vat_rate, std::move(body.date),
                           std::move(body.description), std::move(body.category_account_id),
                           std::move(body.payment_account_id), std::move(body.relation_id)});
  return json_reply(booked);
}

}  // namespace brevanto::api
