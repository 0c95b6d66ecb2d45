// Which VAT returns are filed: list a year, mark a return filed, take the mark back.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/routes/vat/handlers.h"
#include "api/routes/vat/queries.h"
#include "vat/filing.h"
#include "vat/wire.h"

namespace brevanto::api::vat_handlers {

Reply get_return_status(RequestContext& ctx) {
  const auto q = query<json::FiscalYearQuery<>>(ctx);
  json::Writer w;
  w.begin_object();
  w.key("fiscal_year");
  w.integer(q.fiscal_year);
  w.key("filed");
  json::write_value(w, vat::filed_returns(ctx.app().storage, ctx.company, q.fiscal_year));
  w.end_object();
  return Reply::json(200, w.take());
}

Reply mark_return_filed(RequestContext& ctx) {
  auto body = json_body<vat::MarkFiledBody>(ctx);
  vat::require_period_type(body.period_type);
  const std::string company = permitted_body_company(ctx, body.company_id);
  // A caller with an API key is no session user: the return is stored without a filer.
  const auto filer = verified_session_user(ctx.request.headers, ctx.app().storage);
  vat::mark_filed(ctx.app().storage, company, {body.fiscal_year, std::move(body.period_type), body.period_number},
                  filer, body.reference);
  return Reply::status_json("filed");
}

// A type outside the three matches no row: nothing is deleted, and the answer is the same.
Reply unmark_return_filed(RequestContext& ctx) {
  auto q = query<ReturnStatusQuery>(ctx);
  require_vat_manager(ctx);
  vat::unmark_filed(ctx.app().storage, ctx.company, {q.fiscal_year, std::move(q.period_type), q.period_number});
  return Reply::status_json("unmarked");
}

}  // namespace brevanto::api::vat_handlers
