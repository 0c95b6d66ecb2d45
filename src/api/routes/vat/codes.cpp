// A company's VAT codes: list, add, change and delete.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/replies.h"
#include "api/routes/vat/handlers.h"
#include "core/error.h"
#include "json/shared_queries.h"
#include "json/shared_records.h"
#include "json/shared_replies.h"
#include "vat/code_accounts.h"
#include "vat/store.h"

namespace brevanto::api::vat_handlers {
namespace {

core::VatCode permitted_code(const RequestContext& ctx) {
  auto code = json_body<core::VatCode>(ctx);
  code.company_id = permitted_body_company(ctx, code.company_id);
  return code;
}

}  // namespace

Reply get_vat_codes(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);  // refuses a key given twice; the company is the request's
  return json_reply(vat::list_codes(ctx.app().storage, ctx.company));
}

Reply add_vat_code(RequestContext& ctx) {
  const core::VatCode code = permitted_code(ctx);
  vat::require_code_accounts(ctx.app().storage, code);
  vat::create_code(ctx.app().storage, code);
  return Reply::created(code.id);
}

// Names the code by the body's company and id; an unknown id changes nothing.
Reply change_vat_code(RequestContext& ctx) {
  const core::VatCode code = permitted_code(ctx);
  vat::require_code_accounts(ctx.app().storage, code);
  vat::update_code(ctx.app().storage, code);
  return json_reply(json::StatusReply<"updated">{});
}

// Deletes the code with its rate periods.
Reply remove_vat_code(RequestContext& ctx) {
  const auto q = query<json::IdCompanyQuery<json::OptText>>(ctx);
  const std::string id = q.id.value_or("");
  require_vat_manager(ctx);
  if (!vat::get_code(ctx.app().storage, ctx.company, id)) throw core::DomainError::not_found("VatCode", id);
  vat::delete_code(ctx.app().storage, ctx.company, id);
  return json_reply(json::StatusReply<"deleted">{});
}

}  // namespace brevanto::api::vat_handlers
