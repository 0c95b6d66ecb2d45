#pragma once
// The handlers of the currency group.

#include "api/router.h"

namespace brevanto::api {

Reply list_exchange_rates(RequestContext& ctx);
Reply save_exchange_rate(RequestContext& ctx);
Reply convert_amount(RequestContext& ctx);

Reply list_currencies(RequestContext& ctx);
Reply save_currency(RequestContext& ctx);
Reply delete_currency(RequestContext& ctx);
Reply toggle_currency(RequestContext& ctx);

Reply fetch_exchange_rates(RequestContext& ctx);
Reply list_rate_providers(RequestContext& ctx);
Reply sync_currency_list(RequestContext& ctx);

Reply preview_fx_revaluation(RequestContext& ctx);
Reply post_fx_revaluation(RequestContext& ctx);

// The installation-wide write right: "admin.settings" in company "default".
void require_currency_admin(const RequestContext& ctx);
// The same for the exchange rates, whose refusal says why: an administrator of a company may
// well take the rates for that company's own.
void require_rate_admin(const RequestContext& ctx);

}  // namespace brevanto::api
