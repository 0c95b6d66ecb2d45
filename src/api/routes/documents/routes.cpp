/*
 * Takes in, lists, sends out and deletes the documents of a company. The handlers settle the input
 * and the company and leave the stored data to the documents functions. An uploaded file is moved
 * out of the request's form into the store and then entered in the audit log, while a download
 * moves the stored bytes into the reply.
 */
#include "api/routes/documents/routes.h"

#include <optional>
#include <string>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "audit/writer.h"
#include "core/error.h"
#include "documents/file_type.h"
#include "documents/store.h"
#include "documents/upload.h"
#include "documents/wire.h"
#include "json/shared_queries.h"
#include "json/shared_replies.h"

namespace brevanto::api {
namespace {

using TransactionQuery = json::TransactionIdQuery<std::optional<std::int64_t>>;
using DocumentQuery = json::IdCompanyQuery<std::optional<std::string>>;

// The file and the form's own framing.
constexpr std::size_t kUploadBodyLimit = documents::kMaxDocumentBytes + 64 * 1024;

Reply upload_document(RequestContext& ctx) {
  const auto q = query<TransactionQuery>(ctx);
  const std::string company = request_company_context(ctx);
  // A reference to the parts and not a copy: the moves below empty the first part, so nothing may
  // read its name, type or content afterwards.
  std::vector<FormPart>& parts = form_parts(ctx);
  // front() on an empty vector is undefined behaviour, so a form without parts has to be refused
  // before it is called.
  if (parts.empty()) throw core::DomainError::import_error("No file uploaded");
  reads_part(ctx, "file");  // the first part is the file, whatever its name
  FormPart& part = parts.front();
  // Each text is tested for being empty before it is moved. A part with neither name nor type is
  // stored as "document" with "application/octet-stream".
  documents::UploadedFile file{part.filename.empty() ? "document" : std::move(part.filename),
                               part.content_type.empty() ? "application/octet-stream" : std::move(part.content_type),
                               std::move(part.content)};
  const documents::StoredDocument stored =
      documents::store_document(ctx.app().storage, company, q.transaction_id, std::move(file));
  // Follows the store because the entry needs the new document's id and stored name; if storing
  // throws, no entry is written.
  audit::insert_audit_log(ctx.app().storage, company, "upload", "document", stored.id, stored.filename);
  return json_reply(stored);
}

Reply list_documents(RequestContext& ctx) {
  const auto q = query<TransactionQuery>(ctx);
  return json_reply(documents::DocumentList{
      documents::list_documents(ctx.app().storage, q.company_id.value_or("default"), q.transaction_id)});
}

// The type comes from the document's own leading bytes, never from what the uploader declared,
// and the browser is told not to guess: no upload can come back as a page of this origin.
Reply download_document(RequestContext& ctx) {
  const auto q = query<DocumentQuery>(ctx);
  const std::string company = request_company_context(ctx);
  documents::DocumentBytes document = documents::document_bytes(ctx.app().storage, company, q.id.value_or(""));
  // Worked out in its own statement, before the call that moves the bytes. C++ does not fix the
  // order in which arguments are evaluated, so inside that call the bytes could already be gone.
  const std::string content_type(documents::content_type_of(document.bytes));
  // The name stands between quotes in a header, where a quote of its own would end it early, hence
  // sanitize_filename.
  Reply reply = Reply::file(content_type, "inline; filename=\"" + documents::sanitize_filename(document.filename) + "\"",
                            std::move(document.bytes));
  reply.set_header("X-Content-Type-Options", "nosniff");
  return reply;
}

// Removing proof from the books changes them: the key of booking changes.
Reply delete_document(RequestContext& ctx) {
  const auto q = query<DocumentQuery>(ctx);
  const std::string company = request_company_context(ctx);
  // Judged in the company settled just above, the same one the document is deleted from.
  require_caller_permission(ctx, company, "booking.update");
  documents::delete_document(ctx.app().storage, company, q.id.value_or(""));
  return json_reply(json::StatusReply<"deleted">{});
}

}  // namespace

RouteGroup documents_routes() {
  RouteGroup group;
  group.get("/", kMember, list_documents,
            operation("listDocuments", "List the company's documents, or those of one booking")
                .reads<TransactionQuery>()
                .answers<documents::DocumentList>());
  // Uses route() to pass a body limit: the largest document plus 65536 bytes, so a file of exactly
  // kMaxDocumentBytes still fits with the form around it.
  group.route("POST", "/", kMember, upload_document, kUploadBodyLimit, {},
              operation("uploadDocument", "Store a document for the company, or attached to one booking")
                  .reads<TransactionQuery>({file_part("file")})
                  .answers<documents::StoredDocument>());
  group.get("/download", kMember, download_document,
            operation("downloadDocument", "Download a document, shown in the browser where it can be")
                .reads<DocumentQuery>()
                .sends(documents::download_content_types()));
  group.del("/delete", needs("booking.update"), delete_document,
            operation("deleteDocument", "Delete a document")
                .reads<DocumentQuery>()
                .answers<json::StatusReply<"deleted">>());
  return group;
}

}  // namespace brevanto::api
