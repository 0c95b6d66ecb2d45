// One booking as a PDF document, shown inline in the browser.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/routes/journals/handlers.h"
#include "journal/booking_pdf.h"
#include "json/shared_queries.h"

namespace brevanto::api {

Reply transaction_pdf(RequestContext& ctx) {
  const std::int64_t id = query<json::IdCompanyQuery<std::optional<std::int64_t>>>(ctx).id.value_or(0);
  // The name is built from the integer alone, so nothing from the request reaches the header.
  return Reply::file("application/pdf", "inline; filename=\"boeking-" + std::to_string(id) + ".pdf\"",
                     journal::booking_pdf(ctx.app().storage, ctx.company, id));
}

}  // namespace brevanto::api
