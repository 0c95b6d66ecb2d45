#include "api/routes/integrity/routes.h"

#include "anomalies/integrity.h"
#include "anomalies/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "core/error.h"
#include "json/shared_queries.h"
#include "json/writer.h"

namespace brevanto::api {
namespace {

constexpr std::string_view kIntegrityPermission = "admin.audit";

std::string requested_company(RequestContext& ctx) {
  return query<json::CompanyQuery>(ctx).company_id.value_or("default");
}

Reply integrity_status(RequestContext& ctx) {
  const std::string company = requested_company(ctx);
  require_installation_permission(ctx.app(), ctx.request.headers, kIntegrityPermission);
  const anomalies::IntegrityStatus status = anomalies::integrity_status(ctx.app().storage, company);
  json::Writer w;
  w.begin_object();
  w.key("company_id");
  w.string(status.company_id);
  w.key("last_check");
  w.string(status.last_check);
  w.key("off_amount");
  w.string(status.off_amount);
  w.key("balanced");
  w.boolean(status.balanced);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply integrity_check_now(RequestContext& ctx) {
  const std::string company = requested_company(ctx);
  require_installation_permission(ctx.app(), ctx.request.headers, kIntegrityPermission);
  if (ctx.app().feature_limiter->check_and_record(rate_limit_actor(ctx.request.headers), "integrity_check_now")) {
    throw core::DomainError::rate_limited("error.rate_limited");
  }
  const anomalies::LedgerBalance balance = anomalies::check_ledger_balance(ctx.app().storage, company);
  json::Writer w;
  w.begin_object();
  w.key("company_id");
  w.string(company);
  w.key("off_amount");
  w.string(balance.difference.to_string());
  w.key("balanced");
  w.boolean(balance.difference.is_zero());
  w.key("totals_differences");
  json::write_value(w, balance.totals_differences);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace

RouteGroup integrity_routes() {
  RouteGroup group;
  group.get("/status", needs_installation("admin.audit"), integrity_status, reads<json::CompanyQuery>())
      .post("/check-now", needs_installation("admin.audit"), integrity_check_now, reads<json::CompanyQuery>()
              .refuses(429));
  return group;
}

}  // namespace brevanto::api
