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
  // The file name keeps only characters that need no quoting, whatever the company id holds.
  return Reply::file("application/pdf", "inline; filename=\"" + pdf.file_name + "\"", std::move(pdf.bytes));
}

}  // namespace brevanto::api::annual_report_handlers
