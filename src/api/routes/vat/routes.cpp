#include "api/routes/vat/routes.h"

#include "api/routes/vat/handlers.h"

namespace brevanto::api {

RouteGroup vat_routes() {
  using namespace vat_handlers;
  RouteGroup group;
  group.get("/codes", get_vat_codes)
      .post("/codes", add_vat_code)
      .put("/codes/update", change_vat_code)
      .del("/codes/delete", remove_vat_code)
      .get("/rates", get_vat_rates)
      .post("/rates", add_vat_rate)
      .del("/rates/delete", remove_vat_rate)
      .get("/rates/effective", get_effective_vat_rate)
      .get("/ob-mapping", get_ob_mapping)
      .post("/ob-mapping", replace_ob_mapping)
      .get("/return-status", get_return_status)
      .post("/return-status", mark_return_filed)
      .del("/return-status", unmark_return_filed)
      .get("/icp", icp_json)
      .get("/icp/csv", icp_csv);
  return group;
}

}  // namespace brevanto::api
