/*
 * Both handlers take the same path: read the query, fall back to the company "default" when none
 * is named, check the permission for that company, and only then read the audit rows. audit_routes
 * ties them to paths relative to the group's mount point and describes each one's query and
 * answer.
 */
#include "api/routes/audit_log/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "audit/reading.h"
#include "audit/wire.h"
#include "core/error.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

// The registrations below spell the same permission out as a literal, so a change here must be
// made there too.
constexpr std::string_view kAuditLogPermission = "admin.audit";

Reply list_audit_log(RequestContext& ctx) {
  const auto request = query<audit::AuditQuery>(ctx);
  const std::string company = request.company_id.value_or("default");
  require_permission(ctx.app(), ctx.request.headers, company, kAuditLogPermission);
  return json_reply(audit::list_entries(ctx.app().storage, company, request));
}

Reply export_audit_log(RequestContext& ctx) {
  const auto request = query<json::CompanyQuery>(ctx);
  const std::string company = request.company_id.value_or("default");
  require_permission(ctx.app(), ctx.request.headers, company, kAuditLogPermission);
  // Comes after the permission check, so a caller without the permission uses up none of the
  // export allowance.
  if (ctx.app().feature_limiter->check_and_record(rate_limit_actor(ctx.request.headers), "audit_export")) {
    throw core::DomainError::rate_limited("error.export.rate_limited");
  }
  return Reply::file("text/csv; charset=utf-8", "attachment; filename=\"audit_log.csv\"",
                     audit::export_csv(ctx.app().storage, company));
}

}  // namespace

RouteGroup audit_routes() {
  RouteGroup group;
  group
      .get("/", needs("admin.audit"), list_audit_log,
           operation("listAuditLog", "A page of the company's audit trail, newest first")
               .reads<audit::AuditQuery>()
               .answers<audit::AuditPage>())
      .get("/export", needs("admin.audit"), export_audit_log,
           operation("exportAuditLog", "The company's whole audit trail as a CSV file")
               .reads<json::CompanyQuery>()
               .sends({"text/csv"})
               .refuses(429));
  return group;
}

}  // namespace brevanto::api
