/*
 * Pairs every route group with its prefix and builds the router that serves them. The table passes
 * a check of the routes' documentation first, so a gap there shows when the table is made and not
 * when a request comes. The router is then put together in a fixed order: mounts, layers from the
 * innermost to the outermost, and last the shared state. The audit layer gets its own writer over
 * the same storage the handlers reach through that state.
 */
#include "api/api_router.h"

#include <stdexcept>

#include "api/audit.h"
#include "api/auth.h"
#include "api/routes/account_rules/routes.h"
#include "api/routes/action_items/routes.h"
#include "api/routes/analysis/routes.h"
#include "api/routes/anomalies/routes.h"
#include "api/routes/annual_report/routes.h"
#include "api/routes/approvals/routes.h"
#include "api/routes/audit_log/routes.h"
#include "api/routes/auth/routes.h"
#include "api/routes/bank/routes.h"
#include "api/routes/backups/routes.h"
#include "api/routes/budgets/routes.h"
#include "api/routes/xaf/routes.h"
#include "api/routes/bulk_edit/routes.h"
#include "api/routes/client_portal/routes.h"
#include "api/routes/custom_reports/routes.h"
#include "api/routes/coa_templates/routes.h"
#include "api/routes/companies/routes.h"
#include "api/routes/currencies/routes.h"
#include "api/routes/demo/routes.h"
#include "api/routes/documents/routes.h"
#include "api/routes/email/routes.h"
#include "api/routes/exports/routes.h"
#include "api/routes/oauth/routes.h"
#include "api/routes/periods/routes.h"
#include "api/routes/reports/routes.h"
#include "api/routes/groups/routes.h"
#include "api/routes/imports/routes.h"
#include "api/routes/integrations/routes.h"
#include "api/routes/integrity/routes.h"
#include "api/routes/journals/routes.h"
#include "api/routes/kor/routes.h"
#include "api/routes/monitor/routes.h"
#include "api/routes/ocr/routes.h"
#include "api/routes/peppol/routes.h"
#include "api/routes/questions/routes.h"
#include "api/routes/recap/routes.h"
#include "api/routes/scenarios/routes.h"
#include "api/routes/ledger/routes.h"
#include "api/routes/mailbox/routes.h"
#include "api/routes/margin/routes.h"
#include "api/routes/mobile_capture/routes.h"
#include "api/routes/relations/routes.h"
#include "api/routes/search/routes.h"
#include "api/routes/settings/operations.h"
#include "api/routes/settings/routes.h"
#include "api/routes/templates/routes.h"
#include "api/routes/time_entries/routes.h"
#include "api/routes/ubl/routes.h"
#include "api/routes/vat/routes.h"
#include "api/routes/workbench/routes.h"
#include "api/routes/year_end/routes.h"

namespace brevanto::api {

namespace {

// Hands the mounts back unchanged, or throws std::logic_error at the first route with an empty
// reply list, operation id or summary. The message joins method, prefix and path: a GET route "/x"
// under "/api/v1/vat" is reported as "GET /api/v1/vat/x".
std::vector<Mount> documented(std::vector<Mount> mounts) {
  for (const Mount& mount : mounts) {
    for (const Route& route : mount.group.routes()) {
      if (route.doc.replies.empty() || route.doc.id.empty() || route.doc.summary.empty()) {
        throw std::logic_error("route names no reply, operation id or summary: " + route.method + " " + mount.prefix +
                               route.path);
      }
    }
  }
  return mounts;
}

}  // namespace

// Prefixes are not unique: three groups share /api/v1/settings. They also nest, as
// /api/v1/bank/match-rules lies inside /api/v1/bank, and the questions group sits directly on
// /api/v1, above all others. A new path must therefore be checked against every group whose prefix
// covers it, not just its own.
std::vector<Mount> api_route_groups() {
  return documented({
      {"/api/v1/auth", auth_routes()},
      {"/api/v1/approvals", approvals_routes()},
      {"/api/v1/settings", settings_routes()},
      {"/api/v1/settings", backups_routes()},
      {"/api/v1/settings", settings_operations_routes()},
      {"/api/v1/monitor", monitor_routes()},
      {"/api/v1/oauth", oauth_routes()},
      {"/api/v1/groups", groups_routes()},
      {"/api/v1/audit", audit_routes()},
      {"/api/v1/reports", reports_routes()},
      {"/api/v1/journals", journals_routes()},
      {"/api/v1/transactions", transactions_routes()},
      {"/api/v1/currency", currency_routes()},
      {"/api/v1/ledger", ledger_routes()},
      {"/api/v1/periods", periods_routes()},
      {"/api/v1/relations", relations_routes()},
      {"/api/v1/vat", vat_routes()},
      {"/api/v1/kor", kor_routes()},
      {"/api/v1/analysis", analysis_routes()},
      {"/api/v1/margin", margin_routes()},
      {"/api/v1/companies", companies_routes()},
      {"/api/v1/demo", demo_routes()},
      {"/api/v1/documents", documents_routes()},
      {"/api/v1/email", email_routes()},
      {"/api/v1/templates", templates_routes()},
      {"/api/v1/coa-templates", coa_templates_routes()},
      {"/api/v1/annual-report", annual_report_routes()},
      {"/api/v1/account-rules", account_rules_routes()},
      {"/api/v1/yearend", year_end_routes()},
      {"/api/v1/bank", bank_routes()},
      {"/api/v1/bank/match-rules", bank_rules_routes()},
      {"/api/v1/imports", imports_routes()},
      {"/api/v1/integrity", integrity_routes()},
      {"/api/v1/anomalies", anomalies_routes()},
      {"/api/v1/mailbox", mailbox_routes()},
      {"/api/v1/mobile-capture", mobile_capture_routes()},
      {"/api/v1/budgets", budgets_routes()},
      {"/api/v1/custom-reports", custom_reports_routes()},
      {"/api/v1/ocr", ocr_routes()},
      {"/api/v1/integrations", integrations_routes()},
      {"/api/v1/integrations/drafts", integration_drafts_routes()},
      {"/api/v1/xaf", xaf_router()},
      {"/api/v1/ubl", ubl_router()},
      {"/api/v1/peppol", peppol_routes()},
      {"/api/v1/exports", exports_router()},
      {"/api/v1/bulk-edit", bulk_edit_routes()},
      {"/api/v1/search", search_routes()},
      {"/api/v1/time-entries", time_entries_routes()},
      {"/api/v1/scenarios", scenarios_router()},
      {"/api/v1/recap", recap_router()},
      {"/api/v1/action-items", action_items_routes()},
      {"/api/v1/workbench", workbench_router()},
      {"/api/v1", questions_routes()},
      {"/api/v1/client", client_portal_routes()},
  });
}

// The CORS settings are read once, while the router is built, so a change of the environment needs
// a new router.
Router build_api_router(AppState state) { return build_api_router(std::move(state), api_route_groups(), cors_config_from_env()); }

// Takes groups and CORS settings as arguments, so a router can be built over a few groups without
// the environment. The documentation check belongs to api_route_groups and does not run on mounts
// passed in here.
Router build_api_router(AppState state, const std::vector<Mount>& mounts, CorsConfig cors) {
  // state is moved from after this line; everything below must go through shared.
  auto shared = std::make_shared<const AppState>(std::move(state));
  Router router;
  for (const Mount& mount : mounts) router.mount(mount.prefix, mount.group);
  // A layer encloses those added before it, so this list runs opposite to the way of a request.
  // Audit comes first here to run last, after authentication; swapped, it would run before the
  // caller had been authenticated.
  router.layer(audit_layer(std::make_shared<audit::AuditWriter>(shared->storage)));
  router.layer(auth_middleware);
  // Encloses authentication, audit and handler, while a preflight, which ends in the CORS layer,
  // does not get this far.
  router.layer(connection_scope_layer());
  // Has to lie outside authentication: browsers send preflights without credentials, so
  // auth_middleware would find none to judge.
  router.layer(cors_layer(std::move(cors)));
  router.layer(trace_layer());
  // Added last and so outermost: replies made by an inner layer, such as the answer to a
  // preflight, pass through it too.
  router.layer(response_headers_layer());
  // Moves the pointer away, so it must come after the audit layer has read shared->storage.
  router.set_state(std::move(shared));
  router.judge_heads_with(admit_caller);
  return router;
}

}  // namespace brevanto::api
