// The read routes of bookings: the paged, filtered and sorted list (unposted bookings
// included) and one booking with its review state.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/replies.h"
#include "api/routes/journals/handlers.h"
#include "api/routes/journals/records.h"
#include "journal/detail.h"
#include "journal/store.h"
#include "journal/wire.h"
#include "json/shared_queries.h"
#include "json/shared_records.h"

namespace brevanto::api {

Reply transaction_list(RequestContext& ctx) {
  const auto q = query<TransactionListQuery>(ctx);
  journal::TransactionFilter filter;
  filter.journal_id = q.journal_id;
  filter.search = q.search;
  filter.fiscal_year = q.fiscal_year;
  filter.period_number = q.period_number;
  core::ListParams params{q.sort_by, q.sort_dir, q.page.value_or(1), q.per_page.value_or(50)};
  return json_reply(journal::list_transactions(ctx.app().storage, ctx.company, filter, params));
}

Reply transaction_detail(RequestContext& ctx) {
  const auto item = query<json::IdCompanyQuery<std::optional<std::int64_t>>>(ctx);
  return json_reply(journal::booking_detail(ctx.app().storage, ctx.company, item.id.value_or(0)));
}

}  // namespace brevanto::api
