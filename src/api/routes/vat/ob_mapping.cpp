// The mapping of ledger accounts to the boxes of the VAT return.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/replies.h"
#include "api/routes/vat/handlers.h"
#include "json/shared_queries.h"
#include "vat/ob_mapping.h"
#include "vat/wire.h"

namespace brevanto::api::vat_handlers {

Reply get_ob_mapping(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);  // refuses a key given twice; the company is the request's
  return json_reply(vat::ObRubriekList{vat::ob_mapping(ctx.app().storage, ctx.company)});
}

// Replaces the accounts of one box.
Reply replace_ob_mapping(RequestContext& ctx) {
  const auto body = json_body<vat::SaveObMappingBody>(ctx);
  const std::string company = permitted_body_company(ctx, body.company_id);
  vat::replace_ob_rubriek(ctx.app().storage, company, body.rubriek, body.account_ids, body.description.value_or(""));
  return json_reply(vat::ObMappingSaved{body.rubriek, body.account_ids.size()});
}

}  // namespace brevanto::api::vat_handlers
