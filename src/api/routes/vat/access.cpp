/*
 * Holds the VAT writes to one right, checked either in the request's company or in the one a body
 * names.
 */
#include "api/app_state.h"
#include "api/guards.h"
#include "api/routes/vat/handlers.h"

namespace brevanto::api::vat_handlers {
namespace {

constexpr std::string_view kManageVat = "ledger.manage";

}  // namespace

void require_vat_manager(const RequestContext& ctx) { require_caller_permission(ctx, ctx.company, kManageVat); }

std::string permitted_body_company(const RequestContext& ctx, const std::optional<std::string>& requested) {
  std::string company = request_company_context(ctx, requested);
  // Judges the settled company, not the requested text.
  require_caller_permission(ctx, company, kManageVat);
  return company;
}

}  // namespace brevanto::api::vat_handlers
