/*
 * Serves one booked sale as a UBL invoice in two shapes, built by the same helper. invoice_of
 * reads the query and generates the file for the request's company; the download sends the XML as
 * an attachment, and the preview puts the same name and XML inside JSON.
 */
#include "api/routes/ubl/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/replies.h"
#include "einvoice/invoice.h"
#include "einvoice/wire.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

using InvoiceQuery = json::IdCompanyQuery<std::int64_t>;

// Takes only the id from the query; the company is ctx.company, which the request already carries.
einvoice::UblInvoiceFile invoice_of(const RequestContext& ctx) {
  const auto q = query<InvoiceQuery>(ctx);
  return einvoice::generate_ubl_invoice(ctx.app().storage, ctx.company, q.id);
}

Reply download_ubl(RequestContext& ctx) {
  einvoice::UblInvoiceFile file = invoice_of(ctx);
  // The name keeps only ASCII letters, digits, "-", "_" and ".", so the booking's own texts
  // cannot break out of the quotes or the header.
  return Reply::file("application/xml; charset=utf-8", "attachment; filename=\"" + file.filename + "\"",
                     std::move(file.xml));
}

Reply preview_ubl(RequestContext& ctx) {
  einvoice::UblInvoiceFile file = invoice_of(ctx);
  // The size in bytes is taken before the XML is moved into the preview, as a moved-from string no
  // longer has a dependable size.
  const std::size_t size = file.xml.size();
  return json_reply(einvoice::UblPreview{std::move(file.filename), std::move(file.xml), size});
}

}  // namespace

RouteGroup ubl_router() {
  RouteGroup group;
  group
      .get("/", kMember, download_ubl,
           operation("downloadUblInvoice", "Download a booked sale as a UBL invoice")
               .reads<InvoiceQuery>()
               .sends({"application/xml"}))
      .get("/preview", kMember, preview_ubl,
           operation("previewUblInvoice", "A booked sale's UBL invoice inside JSON, with its name and size")
               .reads<InvoiceQuery>()
               .answers<einvoice::UblPreview>());
  return group;
}

}  // namespace brevanto::api
