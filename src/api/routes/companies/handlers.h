#pragma once
// The handlers of the companies group.

#include "api/router.h"
#include "companies/model.h"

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

// The companies the caller sees: every one in single-user mode and for a member of a system
// "Admin" group, none without a session user (an API key has none), else the companies linked
// to the user, or "default" alone when none is. Throws Storage when the links cannot be read.
companies::Visibility caller_visibility(const RequestContext& ctx);

}  // namespace brevanto::api::company_handlers
