#include "api/routes/companies/routes.h"

#include "api/routes/companies/handlers.h"
#include "companies/wire.h"

namespace brevanto::api {

RouteGroup companies_routes() {
  using namespace company_handlers;
  RouteGroup group;
  // The router prefers a fixed segment to ":id", so "/dashboard", "/purge" and the downloads
  // never reach the routes of one company.
  group.get("/", kAnyUser, list_companies)
      .post("/", needs_installation("admin.companies"), create_company, reads<companies::CreateCompanyBody>())
      .post("/purge", needs_installation("admin.companies"), purge_company, reads<companies::PurgeQuery>())
      .get("/dashboard", kAnyUser, company_dashboard)
      .get("/backup", needs_installation("admin.settings"), download_database_file)
      .get("/backup-sql", needs_installation("admin.settings"), export_sql_dump)
      .put("/:id/workflow", kNamedCompanies, update_company_workflow, reads<companies::WorkflowBody>().path_param<std::string>("id"))
      .get("/:id", kNamedCompanies, get_company, reads<>().path_param<std::string>("id"))
      .put("/:id", needs_installation("admin.companies"), update_company, reads<companies::UpdateCompanyBody>().path_param<std::string>("id"));
  return group;
}

}  // namespace brevanto::api
