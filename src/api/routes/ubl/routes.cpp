#include "api/routes/ubl/routes.h"

#include <nlohmann/json.hpp>

#include "api/app_state.h"
#include "api/extract.h"
#include "einvoice/invoice.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

einvoice::UblInvoiceFile invoice_of(const RequestContext& ctx) {
  const auto q = query<json::IdCompanyQuery<std::int64_t>>(ctx);
  return einvoice::generate_ubl_invoice(ctx.app().storage, ctx.company, q.id);
}

Reply download_ubl(RequestContext& ctx) {
  einvoice::UblInvoiceFile file = invoice_of(ctx);
  Reply reply;
  reply.status = 200;
  reply.body = std::move(file.xml);
  reply.set_header("content-type", "application/xml; charset=utf-8");
  // The name keeps only ASCII letters, digits, "-", "_" and ".", so the booking's own texts
  // cannot break out of the quotes or the header.
  reply.set_header("content-disposition", "attachment; filename=\"" + file.filename + "\"");
  return reply;
}

Reply preview_ubl(RequestContext& ctx) {
  const einvoice::UblInvoiceFile file = invoice_of(ctx);
  nlohmann::ordered_json doc;
  doc["filename"] = file.filename;
  doc["xml"] = file.xml;
  doc["size_bytes"] = file.xml.size();
  return Reply::json(200, doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace

RouteGroup ubl_router() {
  RouteGroup group;
  group.get("/", kMember, download_ubl, reads<json::IdCompanyQuery<std::int64_t>>()).get("/preview", kMember, preview_ubl, reads<json::IdCompanyQuery<std::int64_t>>());
  return group;
}

}  // namespace brevanto::api
