#include "api/routes/vat/routes.h"

#include "api/routes/vat/handlers.h"
#include "api/routes/vat/queries.h"
#include "json/shared_queries.h"
#include "json/shared_records.h"
#include "vat/wire.h"

namespace brevanto::api {

RouteGroup vat_routes() {
  using namespace vat_handlers;
  RouteGroup group;
  group.get("/codes", kMember, get_vat_codes, reads<json::CompanyQuery>())
      .post("/codes", needs("ledger.manage"), add_vat_code, reads<core::VatCode>().refuses(409))
      .put("/codes/update", needs("ledger.manage"), change_vat_code, reads<core::VatCode>())
      .del("/codes/delete", needs("ledger.manage"), remove_vat_code, reads<json::IdCompanyQuery<json::OptText>>())
      .get("/rates", kMember, get_vat_rates, reads<VatRatesQuery>())
      .post("/rates", needs("ledger.manage"), add_vat_rate, reads<core::VatRatePeriod>())
      .del("/rates/delete", needs("ledger.manage"), remove_vat_rate, reads<json::IdCompanyQuery<std::optional<std::int64_t>>>())
      .get("/rates/effective", kMember, get_effective_vat_rate, reads<EffectiveRateQuery>().refuses(404))
      .get("/ob-mapping", kMember, get_ob_mapping, reads<json::CompanyQuery>())
      .post("/ob-mapping", needs("ledger.manage"), replace_ob_mapping, reads<vat::SaveObMappingBody>().refuses(409))
      .get("/return-status", kMember, get_return_status, reads<json::FiscalYearQuery<>>())
      .post("/return-status", needs("ledger.manage"), mark_return_filed, reads<vat::MarkFiledBody>())
      .del("/return-status", needs("ledger.manage"), unmark_return_filed, reads<ReturnStatusQuery>())
      .get("/icp", kMember, icp_json, reads<IcpQuery>())
      .get("/icp/csv", kMember, icp_csv, reads<IcpQuery>());
  return group;
}

}  // namespace brevanto::api
