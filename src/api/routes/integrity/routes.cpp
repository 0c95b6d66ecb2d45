/*
 * Serves two endpoints about a company's ledger: one reads back the stored outcome of a check, the
 * other runs a check within the request. Both handlers take the company from the query, then test
 * the permission for the installation rather than for that company. The group built at the end
 * binds each handler to its path, along with its guard and its documented replies.
 */
#include "api/routes/integrity/routes.h"

#include "anomalies/integrity.h"
#include "anomalies/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "core/error.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

// The registrations below spell this key out again, so a change has to be made there as well.
constexpr std::string_view kIntegrityPermission = "admin.audit";

std::string requested_company(RequestContext& ctx) {
  return query<json::CompanyQuery>(ctx).company_id.value_or("default");
}

Reply integrity_status(RequestContext& ctx) {
  const std::string company = requested_company(ctx);
  require_installation_permission(ctx.app(), ctx.request.headers, kIntegrityPermission);
  return json_reply(anomalies::integrity_status(ctx.app().storage, company));
}

Reply integrity_check_now(RequestContext& ctx) {
  const std::string company = requested_company(ctx);
  require_installation_permission(ctx.app(), ctx.request.headers, kIntegrityPermission);
  // Runs after the permission test, so a caller refused there uses up none of the allowance, and
  // before the ledger is read, so a limited call costs no check.
  if (ctx.app().feature_limiter->check_and_record(rate_limit_actor(ctx.request.headers), "integrity_check_now")) {
    throw core::DomainError::rate_limited("error.rate_limited");
  }
  anomalies::LedgerBalance balance = anomalies::check_ledger_balance(ctx.app().storage, company);
  // The flag follows from the difference alone: 0 gives true and 0.01 gives false. Deviating
  // totals travel in their own list and leave the flag as it is.
  return json_reply(anomalies::LedgerChecked{company, balance.difference, balance.difference.is_zero(),
                                             std::move(balance.totals_differences)});
}

}  // namespace

RouteGroup integrity_routes() {
  RouteGroup group;
  group
      .get("/status", needs_installation("admin.audit"), integrity_status,
           operation("getIntegrityStatus", "The outcome of the company's last ledger integrity check")
               .reads<json::CompanyQuery>()
               .answers<anomalies::IntegrityStatus>()
               .refuses(401, kSessionOnly))
      .post("/check-now", needs_installation("admin.audit"), integrity_check_now,
            operation("checkIntegrityNow", "Check now that the company's ledger balances and its kept totals agree")
                .reads<json::CompanyQuery>()
                .answers<anomalies::LedgerChecked>()
                .refuses(429)
                .refuses(401, kSessionOnly));
  return group;
}

}  // namespace brevanto::api
