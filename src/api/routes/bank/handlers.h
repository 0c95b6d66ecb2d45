#pragma once
// The handlers of the bank group.

#include <string>

#include "api/router.h"

namespace brevanto::api {

// The request's company, in which the caller of a statement upload must hold "bank.import".
std::string statement_import_company(const RequestContext& ctx);
Reply parse_bank_statement(RequestContext& ctx);
Reply list_staging_lines(RequestContext& ctx);
Reply count_staging_lines(RequestContext& ctx);
Reply dismiss_staging_lines(RequestContext& ctx);

Reply book_bank_entries(RequestContext& ctx);
Reply list_open_items(RequestContext& ctx);
Reply open_items_summary(RequestContext& ctx);

Reply list_bank_profiles(RequestContext& ctx);
Reply save_bank_profile(RequestContext& ctx);
Reply delete_bank_profile(RequestContext& ctx);

}  // namespace brevanto::api
