#pragma once
// The handlers of the VAT group, and the guard of its writes.

#include <optional>
#include <string>

#include "api/router.h"

namespace brevanto::api::vat_handlers {

Reply get_vat_codes(RequestContext& ctx);
Reply add_vat_code(RequestContext& ctx);
Reply change_vat_code(RequestContext& ctx);
Reply remove_vat_code(RequestContext& ctx);

Reply get_vat_rates(RequestContext& ctx);
Reply add_vat_rate(RequestContext& ctx);
Reply remove_vat_rate(RequestContext& ctx);
Reply get_effective_vat_rate(RequestContext& ctx);

Reply get_ob_mapping(RequestContext& ctx);
Reply replace_ob_mapping(RequestContext& ctx);

Reply get_return_status(RequestContext& ctx);
Reply mark_return_filed(RequestContext& ctx);
Reply unmark_return_filed(RequestContext& ctx);

Reply icp_json(RequestContext& ctx);
Reply icp_csv(RequestContext& ctx);

// Every write of the group changes the company's VAT set-up, master data kept under the
// ledger's key "ledger.manage". The guards throw before anything is written.
//
// The caller holds the key in the request's company (the query's).
void require_vat_manager(const RequestContext& ctx);
// The company a write's body names, as request_company_context judges it (trimmed; blank or
// absent: the caller's own), where the caller holds the key.
std::string permitted_body_company(const RequestContext& ctx, const std::optional<std::string>& requested);

}  // namespace brevanto::api::vat_handlers
