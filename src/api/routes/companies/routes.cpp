#include "api/routes/companies/routes.h"

#include "api/routes/companies/handlers.h"

namespace brevanto::api {

RouteGroup companies_routes() {
  using namespace company_handlers;
  RouteGroup group;
  // The router prefers a fixed segment to ":id", so "/dashboard", "/purge" and the downloads
  // never reach the routes of one company.
  group.get("/", list_companies)
      .post("/", create_company)
      .post("/purge", purge_company)
      .get("/dashboard", company_dashboard)
      .get("/backup", download_database_file)
      .get("/backup-sql", export_sql_dump)
      .put("/:id/workflow", update_company_workflow)
      .get("/:id", get_company)
      .put("/:id", update_company);
  return group;
}

}  // namespace brevanto::api
