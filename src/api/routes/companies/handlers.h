#pragma once
// The handlers of the companies group.

#include <optional>

#include "api/router.h"
#include "companies/model.h"
#include "companies/wire.h"

namespace brevanto::api::company_handlers {

Reply list_companies(RequestContext& ctx);
Reply get_company(RequestContext& ctx);
Reply company_dashboard(RequestContext& ctx);
Reply create_company(RequestContext& ctx);
Reply update_company(RequestContext& ctx);
Reply purge_company(RequestContext& ctx);
Reply update_company_workflow(RequestContext& ctx);
Reply download_database_file(RequestContext& ctx);
Reply export_sql_dump(RequestContext& ctx);

// The change of a company's master data, whichever route asks for it: "admin.companies" of a
// session user in company "default", the approval gate under the rules of "default" (its
// "pending_approval" reply when a rule holds the change), the write and its audit row. Nothing
// when written. Throws NotFound for a company that does not exist.
std::optional<Reply> change_company(const RequestContext& ctx, const companies::CompanyPayload& change);

// The companies the caller sees: every one in single-user mode and for a member of a system
// "Admin" group, none without a session user (an API key has none), else the companies linked
// to the user, or "default" alone when none is. Throws Storage when the links cannot be read.
companies::Visibility caller_visibility(const RequestContext& ctx);

}  // namespace brevanto::api::company_handlers
