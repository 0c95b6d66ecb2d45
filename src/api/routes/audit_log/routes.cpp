#include "api/routes/audit_log/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "audit/reading.h"
#include "audit/wire.h"
#include "core/error.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

constexpr std::string_view kAuditLogPermission = "admin.audit";

Reply list_audit_log(RequestContext& ctx) {
  const auto request = query<audit::AuditQuery>(ctx);
  const std::string company = request.company_id.value_or("default");
  require_permission(ctx.app(), ctx.request.headers, company, kAuditLogPermission);
  return Reply::json(200, json::to_json(audit::list_entries(ctx.app().storage, company, request)));
}

Reply export_audit_log(RequestContext& ctx) {
  const auto request = query<json::CompanyQuery>(ctx);
  const std::string company = request.company_id.value_or("default");
  require_permission(ctx.app(), ctx.request.headers, company, kAuditLogPermission);
  if (ctx.app().feature_limiter->check_and_record(rate_limit_actor(ctx.request.headers), "audit_export")) {
    throw core::DomainError::rate_limited("error.export.rate_limited");
  }
  Reply reply;
  reply.status = 200;
  reply.body = audit::export_csv(ctx.app().storage, company);
  reply.set_header("content-type", "text/csv; charset=utf-8");
  reply.set_header("content-disposition", "attachment; filename=\"audit_log.csv\"");
  return reply;
}

}  // namespace

RouteGroup audit_routes() {
  RouteGroup group;
  group.get("/", needs("admin.audit"), list_audit_log, reads<audit::AuditQuery>())
      .get("/export", needs("admin.audit"), export_audit_log, reads<json::CompanyQuery>().refuses(429));
  return group;
}

}  // namespace brevanto::api
