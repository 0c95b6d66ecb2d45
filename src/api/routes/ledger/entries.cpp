// The ledger card of one account: the posted lines booked on it in a fiscal year, in booking
// order, each with the journal, date and description of its transaction.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/replies.h"
#include "api/routes/ledger/handlers.h"
#include "api/routes/ledger/queries.h"
#include "json/shared_records.h"
#include "ledger/store.h"
#include "ledger/wire.h"

namespace brevanto::api::ledger_handlers {

Reply list_account_entries(RequestContext& ctx) {
  const auto q = query<LedgerEntriesQuery>(ctx);
  const std::uint32_t page = q.page.value_or(1);
  const std::uint32_t per_page = q.per_page.value_or(kDefaultPerPage);
  // Page 0 lies before the first row: it answers the count alone.
  const core::ListParams params{std::nullopt, std::nullopt, page, page == 0 ? 0 : per_page};
  auto result = ledger::list_entries(ctx.app().storage, ctx.company, q.id.value_or(""),
                                     q.fiscal_year.value_or(kDefaultFiscalYear), params);
  result.per_page = per_page;
  return json_reply(result);
}

}  // namespace brevanto::api::ledger_handlers
