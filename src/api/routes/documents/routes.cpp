#include "api/routes/documents/routes.h"

#include <optional>
#include <string>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "audit/writer.h"
#include "core/error.h"
#include "documents/file_type.h"
#include "documents/store.h"
#include "documents/upload.h"
#include "json/shared_queries.h"
#include "json/writer.h"

namespace brevanto::api {
namespace {

using TransactionQuery = json::TransactionIdQuery<std::optional<std::int64_t>>;
using DocumentQuery = json::IdCompanyQuery<std::optional<std::string>>;

// The file and the form's own framing.
constexpr std::size_t kUploadBodyLimit = documents::kMaxDocumentBytes + 64 * 1024;

Reply upload_document(RequestContext& ctx) {
  const auto q = query<TransactionQuery>(ctx);
  const std::string company = request_company_context(ctx);
  std::vector<FormPart>& parts = form_parts(ctx);
  if (parts.empty()) throw core::DomainError::import_error("No file uploaded");
  reads_part(ctx, "file");  // the first part is the file, whatever its name
  FormPart& part = parts.front();
  documents::UploadedFile file{part.filename.empty() ? "document" : std::move(part.filename),
                               part.content_type.empty() ? "application/octet-stream" : std::move(part.content_type),
                               std::move(part.content)};
  const documents::StoredDocument stored =
      documents::store_document(ctx.app().storage, company, q.transaction_id, std::move(file));
  audit::insert_audit_log(ctx.app().storage, company, "upload", "document", stored.id, stored.filename);
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("uploaded");
  w.key("id");
  w.string(stored.id);
  w.key("filename");
  w.string(stored.filename);
  w.key("size");
  w.integer(stored.size);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply list_documents(RequestContext& ctx) {
  const auto q = query<TransactionQuery>(ctx);
  const std::vector<documents::DocumentRow> rows =
      documents::list_documents(ctx.app().storage, q.company_id.value_or("default"), q.transaction_id);
  json::Writer w;
  w.begin_object();
  w.key("items");
  w.begin_array();
  for (const documents::DocumentRow& row : rows) {
    w.begin_object();
    w.key("id");
    w.string(row.id);
    w.key("transaction_id");
    if (row.transaction_id) {
      w.integer(*row.transaction_id);
    } else {
      w.null();
    }
    w.key("filename");
    w.string(row.filename);
    w.key("mime_type");
    w.string(row.mime_type);
    w.key("size_bytes");
    w.integer(row.size_bytes);
    w.key("uploaded_at");
    w.string(row.uploaded_at);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return Reply::json(200, w.take());
}

// The type comes from the document's own leading bytes, never from what the uploader declared,
// and the browser is told not to guess: no upload can come back as a page of this origin.
Reply download_document(RequestContext& ctx) {
  const auto q = query<DocumentQuery>(ctx);
  const std::string company = request_company_context(ctx);
  documents::DocumentBytes document = documents::document_bytes(ctx.app().storage, company, q.id.value_or(""));
  const std::string content_type(documents::content_type_of(document.bytes));
  Reply reply = Reply::empty(200);
  reply.body = std::move(document.bytes);
  reply.set_header("Content-Type", content_type);
  reply.set_header("X-Content-Type-Options", "nosniff");
  reply.set_header("Content-Disposition",
                   "inline; filename=\"" + documents::sanitize_filename(document.filename) + "\"");
  return reply;
}

// Removing proof from the books changes them: the key of booking changes.
Reply delete_document(RequestContext& ctx) {
  const auto q = query<DocumentQuery>(ctx);
  const std::string company = request_company_context(ctx);
  require_caller_permission(ctx, company, "booking.update");
  documents::delete_document(ctx.app().storage, company, q.id.value_or(""));
  return Reply::status_json("deleted");
}

}  // namespace

RouteGroup documents_routes() {
  RouteGroup group;
  group.get("/", kMember, list_documents, reads<TransactionQuery>());
  group.route("POST", "/", kMember, upload_document, kUploadBodyLimit, {},
              reads<TransactionQuery>({file_part("file")}));
  group.get("/download", kMember, download_document, reads<DocumentQuery>());
  group.del("/delete", needs("booking.update"), delete_document, reads<DocumentQuery>());
  return group;
}

}  // namespace brevanto::api
