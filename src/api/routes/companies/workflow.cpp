// The workflow status of one company, set by whoever may use that company and review its
// bookings ("booking.review" there): the accountant's progress, which a client or a
// read-only user does not set.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/companies/handlers.h"
#include "audit/details.h"
#include "audit/writer.h"
#include "companies/store.h"
#include "companies/wire.h"
#include "companies/workflow.h"
#include "core/error.h"

namespace brevanto::api::company_handlers {

Reply update_company_workflow(RequestContext& ctx) {
  const std::string& id = path_param<std::string>(ctx, "id");
  const auto body = json_body<companies::WorkflowBody>(ctx);
  const AppState& app = ctx.app();
  require_company_access(app, ctx.request.headers, id);
  // An unknown company is not found for whoever may look at every company, before the right
  // to change it is judged in that company.
  if (!companies::company_name(app.storage, id)) throw core::DomainError::not_found("Company", id);
  require_permission(app, ctx.request.headers, id, "booking.review");
  const std::optional<std::string> actor = verified_session_user(ctx.request.headers, app.storage);
  const companies::WorkflowStamp stamp = companies::set_workflow_status(app.storage, id, body.status, body.note, actor);
  audit::insert_audit_log(app.storage, id, "workflow_status_change", "company", id,
                          "status=" + body.status + " by=" + audit::optional_detail(actor));
  return json_reply(stamp);
}

}  // namespace brevanto::api::company_handlers
