// The small-business investment deduction of a year: read-only, on the request's company.

#include "annual_report/asset_wire.h"
#include "annual_report/kia.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/replies.h"
#include "api/routes/annual_report/handlers.h"
#include "json/shared_queries.h"

namespace brevanto::api::annual_report_handlers {

Reply compute_kia(RequestContext& ctx) {
  const auto q = query<json::YearQuery<>>(ctx);
  return json_reply(brevanto::annual_report::compute_kia(ctx.app().storage, ctx.company, q.year));
}

}  // namespace brevanto::api::annual_report_handlers
