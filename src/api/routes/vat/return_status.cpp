// Which VAT returns are filed: list a year, mark a return filed, take the mark back.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/vat/handlers.h"
#include "api/routes/vat/queries.h"
#include "vat/filing.h"
#include "vat/wire.h"

namespace brevanto::api::vat_handlers {

Reply get_return_status(RequestContext& ctx) {
  const auto q = query<json::FiscalYearQuery<>>(ctx);
  return json_reply(vat::FiledReturns{q.fiscal_year, vat::filed_returns(ctx.app().storage, ctx.company, q.fiscal_year)});
}

Reply mark_return_filed(RequestContext& ctx) {
  auto body = json_body<vat::MarkFiledBody>(ctx);
  vat::require_period_type(body.period_type);
  const std::string company = permitted_body_company(ctx, body.company_id);
  // A caller with an API key is no session user: the return is stored without a filer.
  const auto filer = verified_session_user(ctx.request.headers, ctx.app().storage);
  vat::mark_filed(ctx.app().storage, company, {body.fiscal_year, std::move(body.period_type), body.period_number},
                  filer, body.reference);
  return json_reply(json::StatusReply<"filed">{});
}

// A type outside the three matches no row: nothing is deleted, and the answer is the same.
Reply unmark_return_filed(RequestContext& ctx) {
  auto q = query<ReturnStatusQuery>(ctx);
  require_vat_manager(ctx);
  vat::unmark_filed(ctx.app().storage, ctx.company, {q.fiscal_year, std::move(q.period_type), q.period_number});
  return json_reply(json::StatusReply<"unmarked">{});
}

}  // namespace brevanto::api::vat_handlers
