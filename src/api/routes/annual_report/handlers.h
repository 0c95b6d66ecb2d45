#pragma once
// The handlers of the annual-report group, by module. A GET or DELETE works on the request's
// company (the query's company_id, admitted by the authentication layer); a POST or PUT with
// a body on the body's company_id once the caller may use it.

#include "api/router.h"

namespace brevanto::api::annual_report_handlers {

// fixed_assets.cpp: the register and its depreciation.
Reply list_fixed_assets(RequestContext& ctx);
Reply create_fixed_asset(RequestContext& ctx);
Reply update_fixed_asset(RequestContext& ctx);
Reply delete_fixed_asset(RequestContext& ctx);
Reply calculate_depreciation(RequestContext& ctx);
Reply post_depreciation(RequestContext& ctx);

// partners.cpp: stakeholders, profit shares, the capital statement and the corrections.
Reply list_stakeholders(RequestContext& ctx);
Reply create_stakeholder(RequestContext& ctx);
Reply update_stakeholder(RequestContext& ctx);
Reply delete_stakeholder(RequestContext& ctx);
Reply list_profit_shares(RequestContext& ctx);
Reply save_profit_share(RequestContext& ctx);
Reply delete_profit_share(RequestContext& ctx);
Reply compute_profit_shares(RequestContext& ctx);
Reply book_capital_correction(RequestContext& ctx);
Reply book_stock_mutation(RequestContext& ctx);

// kia.cpp: the small-business investment deduction.
Reply compute_kia(RequestContext& ctx);

}  // namespace brevanto::api::annual_report_handlers
