// The annual report of a fiscal year as a PDF, shown inline. Read-only, on the request's
// company: the authentication layer has admitted the caller to it.

#include "annual_report/report_pdf.h"
#include "annual_report/report_wire.h"
#include "api/extract.h"
#include "api/routes/annual_report/handlers.h"

namespace brevanto::api::annual_report_handlers {

Reply download_annual_report_pdf(RequestContext& ctx) {
  const auto q = query<brevanto::annual_report::AnnualReportQuery>(ctx);
  brevanto::annual_report::AnnualReportPdf pdf = brevanto::annual_report::render_annual_report_pdf(
      storage_of(ctx), ctx.company, q.fiscal_year, q.post_result_destination.value_or(false),
      q.exclude_result_accounts.value_or(false));
  Reply reply;
  reply.body = std::move(pdf.bytes);
  reply.set_header("content-type", "application/pdf");
  // The file name keeps only characters that need no quoting, whatever the company id holds.
  reply.set_header("content-disposition", "inline; filename=\"" + pdf.file_name + "\"");
  return reply;
}

}  // namespace brevanto::api::annual_report_handlers
