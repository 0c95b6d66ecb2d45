/*
 * Runs one action over many companies named in the request body. Each handler builds a
 * NamedCompanyRights, wraps its checks in callbacks and hands them to the workbench function
 * together with the list of ids. The rights are thus judged per company inside the bulk run. The
 * status route answers with JSON, the reports route with a ZIP file.
 */
#include "api/routes/workbench/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "workbench/wire.h"

namespace brevanto::api {
namespace {

// The status is the accountant's progress: per company whoever may use it and review its
// bookings there, as for a single company.
Reply bulk_workflow_status(RequestContext& ctx) {
  const auto body = json_body<workbench::BulkWorkflowBody>(ctx);
  const NamedCompanyRights rights(ctx, "booking.review");
  const auto admit = [&](const std::string& id) { rights.admit(id); };
  // A second check beside admit: using a company and changing its status are judged apart, the
  // latter by the "booking.review" key given above.
  const auto may_change = [&](const std::string& id) { rights.require_key(id); };
  const auto result = workbench::bulk_workflow_status(ctx.app().storage, body.company_ids, body.status, body.note,
                                                      rights.session_user(), admit, may_change);
  return json_reply(workbench::WorkflowApplied{result.updated, result.failed, body.status});
}

Reply bulk_annual_reports_zip(RequestContext& ctx, const workbench::RenderAnnualReport& render) {
  const auto body = json_body<workbench::BulkJaarrekeningBody>(ctx);
  // No key is named, as this route passes only the admit check.
  const NamedCompanyRights rights(ctx, {});
  // Captures rights by reference, so the callback must not outlive this handler.
  const auto admit = [&](const std::string& id) { rights.admit(id); };
  workbench::AnnualReportsZip zip = workbench::bulk_annual_reports_zip(
      ctx.app().storage,
      {body.company_ids, body.fiscal_year, body.post_result_destination, body.exclude_result_accounts}, admit, render);
  return Reply::file("application/zip", "attachment; filename=\"" + zip.file_name + "\"", std::move(zip.bytes));
}

}  // namespace

RouteGroup workbench_router(workbench::RenderAnnualReport render) {
  // Fills in the default once, before the route's lambda copies render; the copy is needed because
  // the parameter ends with this call while the route is used later.
  if (!render) render = annual_report::render_annual_report_pdf;
  RouteGroup group;
  group
      .post("/bulk-workflow", kNamedCompanies, bulk_workflow_status,
            operation("setBulkWorkflowStatus", "Set one workflow status on many client companies, each on its own")
                .reads<workbench::BulkWorkflowBody>()
                .answers<workbench::WorkflowApplied>())
      .post("/bulk-jaarrekening", kNamedCompanies,
            [render](RequestContext& ctx) { return bulk_annual_reports_zip(ctx, render); },
            operation("downloadBulkAnnualReports", "The annual reports of many companies as one ZIP with a summary")
                .reads<workbench::BulkJaarrekeningBody>()
                .sends({"application/zip"}));
  return group;
}

}  // namespace brevanto::api
