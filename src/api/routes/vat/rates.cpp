// Rate periods of the VAT codes and the rate in force on a date.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/replies.h"
#include "api/routes/vat/handlers.h"
#include "api/routes/vat/queries.h"
#include "core/error.h"
#include "json/shared_records.h"
#include "vat/rates.h"
#include "vat/wire.h"

namespace brevanto::api::vat_handlers {

Reply get_vat_rates(RequestContext& ctx) {
  const auto q = query<VatRatesQuery>(ctx);
  // The optional code id is handed on as it is, so absent and empty stay distinct.
  return json_reply(vat::RatePeriodList{vat::list_rate_periods(ctx.app().storage, ctx.company, q.vat_code_id)});
}

Reply add_vat_rate(RequestContext& ctx) {
  auto period = json_body<core::VatRatePeriod>(ctx);
  // Overwrites the body's company with the settled one the caller may manage, so the period is
  // stored under the company that was checked.
  period.company_id = permitted_body_company(ctx, period.company_id);
  vat::add_rate_period(ctx.app().storage, period);
  return json_reply(json::StatusReply<"saved">{});
}

Reply remove_vat_rate(RequestContext& ctx) {
  const auto q = query<json::IdCompanyQuery<std::optional<std::int64_t>>>(ctx);
  // Checks the right in ctx.company, the same company the deletion below is given.
  require_vat_manager(ctx);
  // An absent id is passed on as 0.
  vat::delete_rate_period(ctx.app().storage, ctx.company, q.id.value_or(0));
  return json_reply(json::StatusReply<"deleted">{});
}

Reply get_effective_vat_rate(RequestContext& ctx) {
  const auto q = query<EffectiveRateQuery>(ctx);
  // Three outcomes: no result is a 404 naming the code, a result without a period is the fallback
  // rate, and one with a period also reports its valid_from and valid_to.
  auto rate = vat::effective_rate(ctx.app().storage, ctx.company, q.vat_code_id, q.date.to_string());
  if (!rate) throw core::DomainError::not_found("VatCode", q.vat_code_id);
  if (!rate->period) return json_reply(vat::FallbackRate{q.vat_code_id, q.date, std::move(rate->rate)});
  // Moving out the rate text leaves the period, a separate member, readable.
  return json_reply(vat::PeriodRate{q.vat_code_id, q.date, std::move(rate->rate), rate->period->valid_from,
                                    rate->period->valid_to});
}

}  // namespace brevanto::api::vat_handlers
