#include "api/routes/anomalies/routes.h"

#include "anomalies/scan.h"
#include "anomalies/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

// Dismissing a finding is a review of the booking.
constexpr std::string_view kDismissPermission = "booking.review";

Reply list_anomalies(RequestContext& ctx) {
  const std::string company = query<json::CompanyQuery>(ctx).company_id.value_or("default");
  return Reply::json(200, *anomalies::anomaly_list_reply(ctx.app().storage, company));
}

Reply dismiss_anomaly(RequestContext& ctx) {
  const auto request = json_body<anomalies::AnomalyDismissBody>(ctx);
  anomalies::require_anomaly_kind(request.anomaly_type);
  const std::string company = request_company_context(ctx, request.company_id);
  require_caller_permission(ctx, company, kDismissPermission);
  anomalies::dismiss_anomaly(ctx.app().storage, company, request.transaction_id, request.anomaly_type,
                             verified_session_user(ctx.request.headers, ctx.app().storage));
  return Reply::status_json("dismissed");
}

}  // namespace

RouteGroup anomalies_routes() {
  RouteGroup group;
  group.get("/", kMember, list_anomalies, reads<json::CompanyQuery>())
      .post("/dismiss", needs("booking.review"), dismiss_anomaly, reads<anomalies::AnomalyDismissBody>());
  return group;
}

}  // namespace brevanto::api
