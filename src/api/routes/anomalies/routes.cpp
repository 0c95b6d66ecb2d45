/*
 * Lists a company's bookings with open findings and lets a reviewer silence one kind of finding
 * for one booking. Both handlers settle which company is meant and leave the work to the anomalies
 * module; the dismissal also checks the caller's permission before it writes.
 */
#include "api/routes/anomalies/routes.h"

#include "anomalies/scan.h"
#include "anomalies/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "json/shared_queries.h"
#include "json/shared_replies.h"

namespace brevanto::api {
namespace {

// Dismissing a finding is a review of the booking.
constexpr std::string_view kDismissPermission = "booking.review";

Reply list_anomalies(RequestContext& ctx) {
  // A query that gives no company_id reads the company "default".
  const std::string company = query<json::CompanyQuery>(ctx).company_id.value_or("default");
  return kept_json_reply<anomalies::AnomalyList>(*anomalies::anomaly_list_reply(ctx.app().storage, company));
}

Reply dismiss_anomaly(RequestContext& ctx) {
  const auto request = json_body<anomalies::AnomalyDismissBody>(ctx);
  // The kind is checked ahead of the company and the permission, so a kind that fails the check
  // never reaches the write.
  anomalies::require_anomaly_kind(request.anomaly_type);
  // The body may carry its own company_id, so the permission can only be asked for once the
  // company is settled.
  const std::string company = request_company_context(ctx, request.company_id);
  require_caller_permission(ctx, company, kDismissPermission);
  anomalies::dismiss_anomaly(ctx.app().storage, company, request.transaction_id, request.anomaly_type,
                             verified_session_user(ctx.request.headers, ctx.app().storage));
  return json_reply(json::StatusReply<"dismissed">{});
}

}  // namespace

RouteGroup anomalies_routes() {
  RouteGroup group;
  group
      .get("/", kMember, list_anomalies,
           operation("listAnomalies", "The bookings of the last five years with findings that deserve a second look")
               .reads<json::CompanyQuery>()
               .answers<anomalies::AnomalyList>())
      .post("/dismiss", needs("booking.review"), dismiss_anomaly,
            operation("dismissAnomaly", "Stop showing one kind of finding for one booking")
                .reads<anomalies::AnomalyDismissBody>()
                .answers<json::StatusReply<"dismissed">>());
  return group;
}

}  // namespace brevanto::api
