#include "api/routes/vat/routes.h"

#include "api/routes/vat/handlers.h"

namespace brevanto::api {

RouteGroup vat_routes() {
  using namespace vat_handlers;
  RouteGroup group;
  group.get("/codes", kMember, get_vat_codes)
      .post("/codes", needs("ledger.manage"), add_vat_code)
      .put("/codes/update", needs("ledger.manage"), change_vat_code)
      .del("/codes/delete", needs("ledger.manage"), remove_vat_code)
      .get("/rates", kMember, get_vat_rates)
      .post("/rates", needs("ledger.manage"), add_vat_rate)
      .del("/rates/delete", needs("ledger.manage"), remove_vat_rate)
      .get("/rates/effective", kMember, get_effective_vat_rate)
      .get("/ob-mapping", kMember, get_ob_mapping)
      .post("/ob-mapping", needs("ledger.manage"), replace_ob_mapping)
      .get("/return-status", kMember, get_return_status)
      .post("/return-status", needs("ledger.manage"), mark_return_filed)
      .del("/return-status", needs("ledger.manage"), unmark_return_filed)
      .get("/icp", kMember, icp_json)
      .get("/icp/csv", kMember, icp_csv);
  return group;
}

}  // namespace brevanto::api
