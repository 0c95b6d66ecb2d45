// The workflow status of one company, set by whoever may use that company and review its
// bookings ("booking.review" there): the accountant's progress, which a client or a
// read-only user does not set.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/routes/companies/handlers.h"
#include "audit/writer.h"
#include "companies/store.h"
#include "companies/wire.h"
#include "companies/workflow.h"
#include "core/error.h"

namespace brevanto::api::company_handlers {
namespace {

// The actor as the audit details write it: Some("<id>") with the id escaped as a string
// literal, or None.
std::string actor_text(const std::optional<std::string>& actor) {
  if (!actor) return "None";
  std::string out = "Some(\"";
  for (const char c : *actor) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (byte >= 0x10) out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  return out + "\")";
}

}  // namespace

Reply update_company_workflow(RequestContext& ctx) {
  const std::string& id = ctx.param("id");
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
                          "status=" + body.status + " by=" + actor_text(actor));
  return Reply::json(200, companies::workflow_reply_json(stamp));
}

}  // namespace brevanto::api::company_handlers
