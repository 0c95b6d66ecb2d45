/*
 * Builds the route table of the VAT group, tying each path and method to a handler from
 * handlers.h, an access rule and a description. The GET routes ask for kMember, while the POST,
 * PUT and DELETE routes ask for "ledger.manage". The handlers of those writes check the same right
 * again, in the company the write goes to. Nothing is read or stored while the table is built.
 */
#include "api/routes/vat/routes.h"

#include "api/routes/vat/handlers.h"
#include "api/routes/vat/queries.h"
#include "json/shared_queries.h"
#include "json/shared_records.h"
#include "json/shared_replies.h"
#include "vat/wire.h"

namespace brevanto::api {

// Paths are relative to the group's mount point: "/rates/effective" here is served as
// "/api/v1/vat/rates/effective". The using directive brings in the handler names for this function
// only.
RouteGroup vat_routes() {
  using namespace vat_handlers;
  RouteGroup group;
  // The types given to reads and answers describe a route, while the handler does its own parsing
  // with query or json_body, so a change to one needs the same change in the other. For example,
  // POST "/codes" is described as reading core::VatCode, and add_vat_code parses that type. The
  // effective rate lists two answers because its handler replies with a PeriodRate when a period
  // covers the date and a FallbackRate when none does. The three "/return-status" routes share one
  // path and differ by method: GET lists, POST marks, DELETE takes the mark back. The CSV route
  // uses sends, as it replies with a file and not JSON.
  group
      .get("/codes", kMember, get_vat_codes,
           operation("listVatCodes", "List the company's VAT codes")
               .reads<json::CompanyQuery>()
               .answers<std::vector<core::VatCode>>())
      .post("/codes", needs("ledger.manage"), add_vat_code,
            operation("createVatCode", "Add a VAT code whose accounts are in the chart")
                .reads<core::VatCode>()
                .answers<json::Created>()
                .refuses(409, "the company has a VAT code of that id (error.already_exists)"))
      .put("/codes/update", needs("ledger.manage"), change_vat_code,
           operation("updateVatCode", "Change a VAT code named by its id")
               .reads<core::VatCode>()
               .answers<json::StatusReply<"updated">>())
      .del("/codes/delete", needs("ledger.manage"), remove_vat_code,
           operation("deleteVatCode", "Delete a VAT code with its rate periods")
               .reads<json::IdCompanyQuery<json::OptText>>()
               .answers<json::StatusReply<"deleted">>())
      .get("/rates", kMember, get_vat_rates,
           operation("listVatRatePeriods", "List the rate periods of the VAT codes, or of one code")
               .reads<VatRatesQuery>()
               .answers<vat::RatePeriodList>())
      .post("/rates", needs("ledger.manage"), add_vat_rate,
            operation("addVatRatePeriod", "Give a VAT code a rate from one date, up to another")
                .reads<core::VatRatePeriod>()
                .answers<json::StatusReply<"saved">>()
                .refuses(422, "a date outside the books' years (error.date.out_of_range)"))
      .del("/rates/delete", needs("ledger.manage"), remove_vat_rate,
           operation("deleteVatRatePeriod", "Delete one rate period")
               .reads<json::IdCompanyQuery<std::optional<std::int64_t>>>()
               .answers<json::StatusReply<"deleted">>())
      .get("/rates/effective", kMember, get_effective_vat_rate,
           operation("getEffectiveVatRate", "The rate of a VAT code on a date: its period's, else the code's own")
               .reads<EffectiveRateQuery>()
               .answers<vat::PeriodRate, vat::FallbackRate>()
               .refuses(404, "the company has no such VAT code and no period of it covers the date (error.not_found)"))
      .get("/ob-mapping", kMember, get_ob_mapping,
           operation("listVatBoxAccounts", "List the boxes of the VAT return with the accounts that feed them")
               .reads<json::CompanyQuery>()
               .answers<vat::ObRubriekList>())
      .post("/ob-mapping", needs("ledger.manage"), replace_ob_mapping,
            operation("replaceVatBoxAccounts", "Make one box of the VAT return consist of these accounts")
                .reads<vat::SaveObMappingBody>()
                .answers<vat::ObMappingSaved>()
                .refuses(409, "an account given twice (error.already_exists)"))
      .get("/return-status", kMember, get_return_status,
           operation("listFiledVatReturns", "List the VAT returns of a fiscal year marked filed")
               .reads<json::FiscalYearQuery<>>()
               .answers<vat::FiledReturns>())
      .post("/return-status", needs("ledger.manage"), mark_return_filed,
            operation("markVatReturnFiled", "Mark a VAT return filed, by the session user")
                .reads<vat::MarkFiledBody>()
                .answers<json::StatusReply<"filed">>())
      .del("/return-status", needs("ledger.manage"), unmark_return_filed,
           operation("unmarkVatReturnFiled", "Take back the filed mark of a VAT return")
               .reads<ReturnStatusQuery>()
               .answers<json::StatusReply<"unmarked">>())
      .get("/icp", kMember, icp_json,
           operation("getIcpListing", "The intra-community listing of a quarter")
               .reads<IcpQuery>()
               .answers<vat::IcpListing>())
      .get("/icp/csv", kMember, icp_csv,
           operation("downloadIcpListing", "The intra-community listing of a quarter as a CSV file")
               .reads<IcpQuery>()
               .sends({"text/csv"}));
  return group;
}

}  // namespace brevanto::api
