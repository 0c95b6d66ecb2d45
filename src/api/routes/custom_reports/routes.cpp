/*
 * Serves the saved report definitions of one company and evaluates saved and unsaved ones. Each
 * handler reads its query first and works in ctx.company, which a body can repeat but not replace.
 * The handlers with a body compare its company before they go on, and the three that write a
 * definition then ask for the right to do so. Storage work and evaluation lie in the
 * custom_reports functions, which receive the viewer wherever a saved report is involved.
 */
#include "api/routes/custom_reports/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "core/error.h"
#include "custom_reports/saved.h"
#include "custom_reports/wire.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

namespace cr = custom_reports;

// The handlers use this constant while the route table spells the right out, so a new name has to
// reach both.
constexpr std::string_view kWriteReports = "report.custom";

// The user the frame established for the request; none in single-user mode.
cr::Viewer viewer_of(const RequestContext& ctx) {
  // Two cases give no viewer: a caller of kind None, and a caller of another kind whose user id is
  // empty. Returning nullopt for the second keeps an empty string from passing as a user's id.
  if (ctx.caller.kind == Caller::Kind::None || ctx.caller.user_id.empty()) return std::nullopt;
  return ctx.caller.user_id;
}

// A body's company may only repeat the request's company.
void check_body_company(const RequestContext& ctx, const std::optional<std::string>& from_body) {
  // An absent company passes, and so does an equal one. The comparison is exact, without trimming
  // or case folding: with a request for "a1", a body naming "A1" is refused.
  if (from_body && *from_body != ctx.company) {
    throw core::DomainError::access_denied("the body names another company than the request");
  }
}

Reply list_reports(RequestContext& ctx) {
  // The returned record is dropped, because the company comes from ctx. The call reads the query
  // by the same type that the route declares.
  query<json::CompanyQuery>(ctx);
  return json_reply(cr::list_saved_reports(storage_of(ctx), ctx.company, viewer_of(ctx)));
}

Reply get_report(RequestContext& ctx) {
  const auto q = query<json::ItemQuery<std::string>>(ctx);
  return json_reply(cr::get_saved_report(storage_of(ctx), ctx.company, q.id, viewer_of(ctx)));
}

Reply create_report(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<cr::ReportCreatePayload>(ctx);
  // Comes before the permission check, so that the right is judged in the one company the request
  // and its body agree on.
  check_body_company(ctx, body.company_id);
  require_caller_permission(ctx, ctx.company, kWriteReports);
  return Reply::id_created(cr::create_saved_report(storage_of(ctx), ctx.company, body, viewer_of(ctx)));
}

Reply update_report(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<cr::ReportUpdatePayload>(ctx);
  check_body_company(ctx, body.company_id);
  require_caller_permission(ctx, ctx.company, kWriteReports);
  // Nothing is taken from this call, so a missing report or a name already in use, the route's 404
  // and 409, has to leave it as an exception. Reaching the reply means the change went through.
  cr::update_saved_report(storage_of(ctx), ctx.company, body, viewer_of(ctx));
  return json_reply(json::StatusReply<"updated">{});
}

Reply delete_report(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<cr::ReportIdPayload>(ctx);
  check_body_company(ctx, body.company_id);
  require_caller_permission(ctx, ctx.company, kWriteReports);
  cr::delete_saved_report(storage_of(ctx), ctx.company, body.id, viewer_of(ctx));
  return json_reply(json::StatusReply<"deleted">{});
}

// Takes a body but changes no definition, so it asks for no "report.custom"; the viewer goes along
// for the lookup of the saved report.
Reply run_report(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<cr::RunPayload>(ctx);
  check_body_company(ctx, body.company_id);
  return json_reply(cr::run_saved_report(storage_of(ctx), ctx.company, body, viewer_of(ctx)));
}

Reply preview(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<cr::PreviewPayload>(ctx);
  check_body_company(ctx, body.company_id);
  // Only the definition is handed over and no viewer, since an unsaved report has no owner to
  // compare the caller with.
  return json_reply(cr::preview_report(storage_of(ctx), ctx.company, body.config));
}

Reply dashboard(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  return json_reply(cr::report_dashboard(storage_of(ctx), ctx.company, viewer_of(ctx)));
}

Reply dashboard_data(RequestContext& ctx) {
  const auto q = query<cr::DashboardDataQuery>(ctx);
  // The ids come from the caller, so the viewer is passed beside them and not left out as in
  // preview.
  return json_reply(cr::report_dashboard_data(storage_of(ctx), ctx.company, q.ids, viewer_of(ctx)));
}

}  // namespace

// The routes that write definitions need "report.custom". "/run" and "/preview" are POST routes
// because they take a body, yet they only evaluate, so being a member is enough.
RouteGroup custom_reports_routes() {
  RouteGroup group;
  group
      .get("/list", kMember, list_reports,
           operation("listSavedReports", "List the saved reports the caller may see, last changed first")
               .reads<json::CompanyQuery>()
               .answers<cr::SavedReportList>())
      .post("/create", needs("report.custom"), create_report,
            operation("createSavedReport", "Save a report definition under a name")
                .reads<json::CompanyQuery, cr::ReportCreatePayload>()
                .answers<json::IdCreated>()
                .refuses(409, "a report of that name exists (error.already_exists)"))
      .get("/get", kMember, get_report,
           operation("getSavedReport", "One saved report with its stored definition")
               .reads<json::ItemQuery<std::string>>()
               .answers<cr::SavedReport>())
      .post("/update", needs("report.custom"), update_report,
            operation("updateSavedReport", "Change a saved report's name, definition, chart, visibility or pin")
                .reads<json::CompanyQuery, cr::ReportUpdatePayload>()
                .answers<json::StatusReply<"updated">>()
                .refuses(404)
                .refuses(409, "a report of that name exists (error.already_exists)"))
      .post("/delete", needs("report.custom"), delete_report,
            operation("deleteSavedReport", "Delete a saved report")
                .reads<json::CompanyQuery, cr::ReportIdPayload>()
                .answers<json::StatusReply<"deleted">>()
                .refuses(404))
      .post("/run", kMember, run_report,
            operation("runSavedReport", "Evaluate a saved report, over another date range if asked")
                .reads<json::CompanyQuery, cr::RunPayload>()
                .answers<cr::ReportResult>()
                .refuses(404))
      .post("/preview", kMember, preview,
            operation("previewReport", "Evaluate a report definition without saving it")
                .reads<json::CompanyQuery, cr::PreviewPayload>()
                .answers<cr::ReportResult>())
      .get("/dashboard", kMember, dashboard,
           operation("getReportDashboard", "The pinned reports with their results")
               .reads<json::CompanyQuery>()
               .answers<cr::ReportDashboard>())
      .get("/dashboard-data", kMember, dashboard_data,
           operation("getReportDashboardData", "The results of the saved reports the query names")
               .reads<cr::DashboardDataQuery>()
               .answers<cr::ReportDashboard>());
  return group;
}

}  // namespace brevanto::api
