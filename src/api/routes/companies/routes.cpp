/*
 * Builds the table of company routes and holds no request logic itself; the handlers come from
 * company_handlers. Access falls into three kinds. The list and the dashboard are open to any
 * user, and their handlers narrow the result to the companies the caller sees. Reading one company
 * and setting its workflow status use kNamedCompanies, while creation, change, purge and the
 * downloads need an installation-wide permission.
 */
#include "api/routes/companies/routes.h"

#include "api/routes/companies/handlers.h"
#include "approvals/wire.h"
#include "companies/wire.h"

namespace brevanto::api {

// The installation-wide routes also declare a 401 with kSessionOnly, because their handlers want a
// session user and an API key does not pass. Creation and change list PendingApproval as a second
// answer, since the approval gate may hold the request instead of writing it.
RouteGroup companies_routes() {
  using namespace company_handlers;
  // Paths added here are relative to wherever the group is mounted. The name "id" in a path must
  // match the one given to path_param, both in the table and in the handler that reads it.
  RouteGroup group;
  // The router prefers a fixed segment to ":id", so "/dashboard", "/purge" and the downloads
  // never reach the routes of one company.
  group
      .get("/", kAnyUser, list_companies,
           operation("listCompanies", "List the companies the caller sees").answers<companies::CompanyList>())
      .post("/", needs_installation("admin.companies"), create_company,
            operation("createCompany", "Make a company, or hold its creation for approval")
                .reads<companies::CreateCompanyBody>()
                .answers<json::Created, approvals::PendingApproval>()
                .refuses(401, kSessionOnly)
                .refuses(409, "a company of that id exists (error.already_exists)"))
      .post("/purge", needs_installation("admin.companies"), purge_company,
            operation("purgeCompany", "Delete a company with everything it holds, for good")
                .reads<companies::PurgeQuery>()
                .answers<companies::CompanyPurged>()
                .refuses(401, kSessionOnly))
      .get("/dashboard", kAnyUser, company_dashboard,
           operation("getCompaniesDashboard", "The accountant's overview of the companies the caller sees")
               .answers<companies::Dashboard>())
      .get("/backup", needs_installation("admin.settings"), download_database_file,
           operation("downloadDatabaseFile", "A copy of the whole database file, every company in it")
               .sends({"application/x-sqlite3"})
               .refuses(401, kSessionOnly))
      .get("/backup-sql", needs_installation("admin.settings"), export_sql_dump,
           operation("downloadDatabaseSql", "An SQL script that rebuilds the whole database")
               .sends({"application/sql"})
               .refuses(401, kSessionOnly))
      .put("/:id/workflow", kNamedCompanies, update_company_workflow,
           operation("setCompanyWorkflowStatus", "Set a company's workflow status, with a note")
               .reads<companies::WorkflowBody>()
               .path_param<std::string>("id")
               .answers<companies::WorkflowStamp>())
      .get("/:id", kNamedCompanies, get_company,
           operation("getCompany", "One company's master data")
               .path_param<std::string>("id")
               .answers<companies::CompanyDetail>())
      .put("/:id", needs_installation("admin.companies"), update_company,
           operation("updateCompany", "Change a company's master data, or hold the change for approval")
               .reads<companies::UpdateCompanyBody>()
               .path_param<std::string>("id")
               .answers<companies::CompanyUpdated, approvals::PendingApproval>()
               .refuses(401, kSessionOnly));
  return group;
}

}  // namespace brevanto::api
