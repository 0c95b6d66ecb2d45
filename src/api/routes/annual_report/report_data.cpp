// The annual report's data set of a fiscal year as one JSON document. Read-only, on the
// request's company: the authentication layer has admitted the caller to it.

#include "annual_report/report_data.h"
#include "annual_report/report_wire.h"
#include "api/extract.h"
#include "api/replies.h"
#include "api/routes/annual_report/handlers.h"

namespace brevanto::api::annual_report_handlers {

Reply generate_annual_report(RequestContext& ctx) {
  const auto q = query<brevanto::annual_report::AnnualReportQuery>(ctx);
  return json_reply(brevanto::annual_report::build_annual_report_data(
      storage_of(ctx), ctx.company, q.fiscal_year, q.post_result_destination.value_or(false),
      q.exclude_result_accounts.value_or(false)));
}

}  // namespace brevanto::api::annual_report_handlers
