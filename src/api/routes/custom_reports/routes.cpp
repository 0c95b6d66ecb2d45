#include "api/routes/custom_reports/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "core/error.h"
#include "custom_reports/saved.h"
#include "custom_reports/wire.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

namespace cr = custom_reports;

constexpr std::string_view kWriteReports = "report.custom";

// The user the frame established for the request; none in single-user mode.
cr::Viewer viewer_of(const RequestContext& ctx) {
  if (ctx.caller.kind == Caller::Kind::None || ctx.caller.user_id.empty()) return std::nullopt;
  return ctx.caller.user_id;
}

// A body's company may only repeat the request's company.
void check_body_company(const RequestContext& ctx, const std::optional<std::string>& from_body) {
  if (from_body && *from_body != ctx.company) {
    throw core::DomainError::access_denied("the body names another company than the request");
  }
}

Reply list_reports(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  return Reply::json(200, cr::list_saved_reports(storage_of(ctx), ctx.company, viewer_of(ctx)));
}

Reply get_report(RequestContext& ctx) {
  const auto q = query<json::ItemQuery<std::string>>(ctx);
  return Reply::json(200, cr::get_saved_report(storage_of(ctx), ctx.company, q.id, viewer_of(ctx)));
}

Reply create_report(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<cr::ReportCreatePayload>(ctx);
  check_body_company(ctx, body.company_id);
  require_caller_permission(ctx, ctx.company, kWriteReports);
  return Reply::id_created(cr::create_saved_report(storage_of(ctx), ctx.company, body, viewer_of(ctx)));
}

Reply update_report(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<cr::ReportUpdatePayload>(ctx);
  check_body_company(ctx, body.company_id);
  require_caller_permission(ctx, ctx.company, kWriteReports);
  cr::update_saved_report(storage_of(ctx), ctx.company, body, viewer_of(ctx));
  return Reply::status_json("updated");
}

Reply delete_report(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<cr::ReportIdPayload>(ctx);
  check_body_company(ctx, body.company_id);
  require_caller_permission(ctx, ctx.company, kWriteReports);
  cr::delete_saved_report(storage_of(ctx), ctx.company, body.id, viewer_of(ctx));
  return Reply::status_json("deleted");
}

Reply run_report(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<cr::RunPayload>(ctx);
  check_body_company(ctx, body.company_id);
  return Reply::json(200, cr::run_saved_report(storage_of(ctx), ctx.company, body, viewer_of(ctx)));
}

Reply preview(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<cr::PreviewPayload>(ctx);
  check_body_company(ctx, body.company_id);
  return Reply::json(200, cr::preview_report(storage_of(ctx), ctx.company, body.config));
}

Reply dashboard(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  return Reply::json(200, cr::report_dashboard(storage_of(ctx), ctx.company, viewer_of(ctx)));
}

Reply dashboard_data(RequestContext& ctx) {
  const auto q = query<cr::DashboardDataQuery>(ctx);
  return Reply::json(200, cr::report_dashboard_data(storage_of(ctx), ctx.company, q.ids, viewer_of(ctx)));
}

}  // namespace

RouteGroup custom_reports_routes() {
  RouteGroup group;
  group.get("/list", kMember, list_reports, reads<json::CompanyQuery>())
      .post("/create", needs("report.custom"), create_report, reads<json::CompanyQuery, custom_reports::ReportCreatePayload>())
      .get("/get", kMember, get_report, reads<json::ItemQuery<std::string>>())
      .post("/update", needs("report.custom"), update_report, reads<json::CompanyQuery, custom_reports::ReportUpdatePayload>()
              .refuses(404))
      .post("/delete", needs("report.custom"), delete_report, reads<json::CompanyQuery, custom_reports::ReportIdPayload>()
              .refuses(404))
      .post("/run", kMember, run_report, reads<json::CompanyQuery, custom_reports::RunPayload>().refuses(404))
      .post("/preview", kMember, preview, reads<json::CompanyQuery, custom_reports::PreviewPayload>())
      .get("/dashboard", kMember, dashboard, reads<json::CompanyQuery>())
      .get("/dashboard-data", kMember, dashboard_data, reads<custom_reports::DashboardDataQuery>());
  return group;
}

}  // namespace brevanto::api
