#include "api/routes/annual_report/routes.h"

#include "api/routes/annual_report/handlers.h"

namespace brevanto::api {

// The group's one route table: every annual-report and partner concern adds its routes here.
RouteGroup annual_report_routes() {
  using namespace annual_report_handlers;
  RouteGroup group;
  group.get("/fixed-assets", list_fixed_assets)
      .post("/fixed-assets", create_fixed_asset)
      .put("/fixed-assets/update", update_fixed_asset)
      .del("/fixed-assets/delete", delete_fixed_asset)
      .post("/fixed-assets/calculate-depreciation", calculate_depreciation)
      .post("/fixed-assets/post-depreciation", post_depreciation)
      .get("/fixed-assets/kia", compute_kia);
  return group;
}

}  // namespace brevanto::api
