// Help with the report layout: proposed sections, the automatic assignment of unmapped
// accounts (a configuration change: "report.custom" in the body's company), reclassification
// suggestions, and the multi-year overview of the sections.

#include <string>

#include "annual_report/mapping_tools.h"
#include "annual_report/mapping_wire.h"
#include "annual_report/multi_year.h"
#include "annual_report/wire.h"
#include "api/extract.h"
#include "api/replies.h"
#include "api/routes/annual_report/handlers.h"
#include "json/shared_queries.h"

namespace brevanto::api::annual_report_handlers {

namespace ar = brevanto::annual_report;

Reply suggest_mappings(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  return json_reply(ar::MappingProposals{ar::suggest_mappings(storage_of(ctx), ctx.company)});
}

Reply auto_assign_mappings(RequestContext& ctx) {
  const auto body = json_body<ar::AutoAssignBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, "report.custom");
  return json_reply(ar::auto_assign_sections(storage_of(ctx), company));
}

Reply reclassify_suggestions(RequestContext& ctx) {
  const auto q = query<json::FiscalYearQuery<std::optional<std::int32_t>>>(ctx);
  return json_reply(ar::suggest_reclassification(storage_of(ctx), ctx.company, q.fiscal_year));
}

Reply multi_year_report(RequestContext& ctx) {
  const auto q = query<json::MultiYearQuery>(ctx);
  return json_reply(ar::multi_year_report(storage_of(ctx), ctx.company, q.fiscal_year, q.years));
}

}  // namespace brevanto::api::annual_report_handlers
