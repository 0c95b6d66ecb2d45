// Booking accepted bank lines, and the open items they settle.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/bank/handlers.h"
#include "bank/booking.h"
#include "bank/open_items.h"
#include "bank/wire.h"

namespace brevanto::json {
template <>
struct QueryRecord<bank::OpenItemsQuery> {
  using T = bank::OpenItemsQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::relation_id>("relation_id"),
      documented_as<bank::OpenItemsKind>(query_field<&T::kind>("kind")),
      // A text that is no decimal filters nothing, or leaves the threshold at 0.01.
      documented_as<core::Decimal>(query_field<&T::amount>("amount")),
      documented_as<core::Decimal>(query_field<&T::min_open>("min_open")),
  };
};
}  // namespace brevanto::json

namespace brevanto::api {

// The body names the company; booking in it takes the right to book there.
Reply book_bank_entries(RequestContext& ctx) {
  const auto body = json_body<bank::BookRequest>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string company = request_company_context(ctx, body.company_id);
  require_caller_permission(ctx, company, "booking.create");
  return json_reply(bank::EntriesBooked{bank::book_bank_entries(storage, company, body, caller_user(ctx))});
}

Reply list_open_items(RequestContext& ctx) {
  const auto q = query<bank::OpenItemsQuery>(ctx);
  const std::string company = request_company_context(ctx);
  return json_reply(bank::list_open_items(ctx.app().storage, company, q));
}

Reply open_items_summary(RequestContext& ctx) {
  const auto q = query<bank::OpenItemsQuery>(ctx);
  const std::string company = request_company_context(ctx);
  const bank::OpenItemsList list = bank::list_open_items(ctx.app().storage, company, q);
  return json_reply(bank::OpenItemsSummary{bank::open_items_summary(list)});
}

}  // namespace brevanto::api
