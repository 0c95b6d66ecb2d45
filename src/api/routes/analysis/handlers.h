#pragma once
// The handlers of the analysis group. Every write is a POST whose body may name the company
// (else the query's, else "default"), and needs "analysis.manage" there. Every handler reads
// its query string, also where only company_id is in it (the router has settled the company),
// so that a key given twice is refused there too.

#include <optional>
#include <string>

#include "api/router.h"

namespace brevanto::api::analysis_handlers {

Reply list_dimensions(RequestContext& ctx);
Reply create_dimension(RequestContext& ctx);
Reply update_dimension(RequestContext& ctx);
Reply delete_dimension(RequestContext& ctx);

Reply list_values(RequestContext& ctx);
Reply create_value(RequestContext& ctx);
Reply update_value(RequestContext& ctx);
Reply delete_value(RequestContext& ctx);

Reply list_line_tags(RequestContext& ctx);
Reply list_transaction_line_tags(RequestContext& ctx);
Reply tag_line(RequestContext& ctx);
Reply tag_lines_batch(RequestContext& ctx);
Reply untag_line(RequestContext& ctx);
Reply get_value_usage(RequestContext& ctx);

// The company of a write, checked against the caller (a bare 403 when the caller may not use
// it), in which the caller holds "analysis.manage".
std::string managed_company(const RequestContext& ctx, const std::optional<std::string>& from_body);

}  // namespace brevanto::api::analysis_handlers
