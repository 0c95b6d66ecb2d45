#pragma once
// The route group "/api/v1/kor": the small-business VAT scheme of a company (vat/kor.h). Any
// user of the company watches the status; switching the scheme on or off changes a setting of
// the company and needs "admin.settings" there, and each switch writes an audit row of its own
// beside the one of the audit layer.

#include <optional>
#include <string>

#include "api/router.h"
#include "vat/model.h"

namespace brevanto::api {

RouteGroup kor_routes();

// The scheme's own acts, which a save of one of its settings through the settings route is too.
// The right: "admin.settings" in the company, held by the request's session user (guards.h
// require_permission).
void require_kor_right(const RequestContext& ctx, const std::string& company);
// vat::enable_kor / vat::disable_kor, each with its audit row (action "kor_enable" with the
// start date and threshold, or "kor_disable" with the reason; entity "settings" "kor").
vat::KorSettings switch_kor_on(const RequestContext& ctx, const std::string& company,
                               const std::optional<std::string>& start_date,
                               const std::optional<std::string>& threshold);
void switch_kor_off(const RequestContext& ctx, const std::string& company, const std::optional<std::string>& reason);

}  // namespace brevanto::api
