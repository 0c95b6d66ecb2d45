#include "api/routes/peppol/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "core/error.h"
#include "core/unicode.h"
#include "einvoice/purchase.h"

namespace brevanto::api {
namespace {

// The last part named "file" counts; the body limit of the route bounds the whole form.
const FormPart* file_part(const RequestContext& ctx, const std::vector<FormPart>& parts) {
  const FormPart* file = nullptr;
  for (const FormPart& part : parts) {
    if (is_part(ctx, part.name, "file")) file = &part;
  }
  return file;
}

Reply peppol_upload(RequestContext& ctx) {
  const std::vector<FormPart>& parts = form_parts(ctx);
  require_permission(ctx.app(), ctx.request.headers, ctx.company, "mailbox.read");
  if (ctx.app().feature_limiter->check_and_record(rate_limit_actor(ctx.request.headers), "peppol_upload")) {
    throw core::DomainError::rate_limited("error.peppol.rate_limited");
  }
  const FormPart* file = file_part(ctx, parts);
  if (file == nullptr) throw core::DomainError::validation("error.peppol.no_file");
  const std::optional<std::string> filename =
      file->filename.empty() ? std::nullopt : std::optional<std::string>(file->filename);
  return json_reply(
      einvoice::propose_purchase(ctx.app().storage, ctx.company, filename, core::sanitize_utf8(file->content)));
}

}  // namespace

// An invoice carries its PDF and other attachments in Base64: as large as a bank statement may
// be, and the form's framing. Only a caller who may read the mailbox sends that much.
constexpr std::size_t kInvoiceBodyLimit = 64 * 1024 * 1024 + 64 * 1024;

RouteGroup peppol_routes() {
  RouteGroup group;
  group.route("POST", "/upload", needs("mailbox.read"), peppol_upload, kInvoiceBodyLimit,
              [](const RequestContext& head) {
                require_permission(head.app(), head.request.headers, head.company, "mailbox.read");
              },
              operation("proposeInvoicePurchase", "Read a received UBL invoice or credit note as a proposed purchase")
                  .reads<>({file_part("file")})
                  .answers<einvoice::PurchaseProposal>()
                  .refuses(429)
                  .refuses(422, "a draft amount the books cannot take (error.amount.*, naming the draft line)"));
  return group;
}

}  // namespace brevanto::api
