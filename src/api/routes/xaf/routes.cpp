#include "api/routes/xaf/routes.h"

#include <system_error>
#include <variant>

#include "api/app_state.h"
#include "api/error_reply.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/multipart.h"
#include "api/rate_limiter.h"
#include "api/replies.h"
#include "audit_files/gather.h"
#include "audit_files/import.h"
#include "audit_files/reader.h"
#include "audit_files/wire.h"
#include "audit_files/writer.h"
#include "companies/store.h"
#include "core/byte_source.h"
#include "core/error.h"
#include "exports/archive.h"

namespace brevanto::api {
namespace {

struct XafImportQuery {
  std::optional<std::string> company_id;
  std::optional<std::string> opening_balance_mode;
};

struct XafExportQuery {
  std::optional<std::string> company_id;
  std::optional<std::int32_t> year;
};

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct QueryRecord<api::XafImportQuery> {
  using T = api::XafImportQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      documented_as<audit_files::OpeningBalanceMode>(query_field<&T::opening_balance_mode>("opening_balance_mode"))};
};
template <>
struct QueryRecord<api::XafExportQuery> {
  using T = api::XafExportQuery;
  static constexpr QueryMember members[] = {query_field<&T::company_id>("company_id"),
                                            query_field<&T::year>("year")};
};
}  // namespace brevanto::json

namespace brevanto::api {
namespace {

void limit_feature(const RequestContext& ctx, std::string_view feature) {
  if (ctx.app().feature_limiter->check_and_record(rate_limit_actor(ctx.request.headers), feature)) {
    throw core::DomainError::rate_limited("error.xaf.rate_limited");
  }
}

// A year's audit file of a real business runs to tens or hundreds of megabytes: the upload goes
// into a file as it arrives (FileUpload), judged from its declared length, from a caller the
// route admits, before any of it is read; it is read from there piece by piece.
constexpr std::uint64_t kXafUploadLimit = std::uint64_t{512} * 1024 * 1024 + 64 * 1024;  // the form's framing on top
constexpr std::size_t kXafUploadsAtOnce = 2;  // each is a temporary file as large

// 409: the upload was refused unread while others are under way.
Reply xaf_upload_busy() {
  Reply reply = api_error_response(core::DomainError::import_error(
      "Failed to read upload: other audit files are being read; send this one again when they are done"));
  reply.status = 409;
  return reply;
}

// Every part of the form, in order, is one piece of the file, read from where the body was
// received.
core::FileStretches uploaded_file(const RequestContext& ctx) {
  const std::string_view content_type = ctx.request.header("content-type").value_or("");
  if (!is_multipart_form_data(content_type)) {
    throw core::DomainError::import_error("Failed to read upload: expected a multipart/form-data body");
  }
  const std::shared_ptr<BodyFile>& body = ctx.request.body_file;
  std::optional<std::vector<FilePart>> parts;
  try {
    if (body) parts = parse_multipart_file(content_type, *body);
  } catch (const std::system_error& e) {
    throw core::DomainError::import_error("Failed to read upload: " + e.code().message());
  }
  if (!parts) throw core::DomainError::import_error("Failed to read upload: the form is incomplete or malformed");
  std::vector<core::FileStretch> stretches;
  for (const FilePart& part : *parts) {
    reads_part(ctx, "file");  // the parts are one file, in their order
    if (part.size > 0) stretches.push_back({part.offset, part.size});
  }
  if (stretches.empty()) throw core::DomainError::import_error("No file uploaded");
  return core::FileStretches(body->path(), std::move(stretches));
}

// The body as the route's handler finds it after judging the caller: a refusal of its own
// when it was not taken, else the file.
std::variant<Reply, core::FileStretches> upload_of(const RequestContext& ctx) {
  if (ctx.request.busy) return xaf_upload_busy();
  if (ctx.request.body_refused) return upload_too_large_response(kXafUploadLimit);
  return uploaded_file(ctx);
}

// Importing books into a company takes the right to book there. The right to create companies
// covers every import: an import may create its company, whose administrator the importer then
// becomes.
void require_import_permission(const RequestContext& ctx, const std::string& company) {
  if (ctx.app().single_user) return;
  // The company the import writes into, held to the caller as any request's company is (a key
  // bound to another company is refused).
  request_company_context(ctx.request.headers, company, ctx.app().storage);
  bool exists = false;
  {
    auto conn = ctx.app().storage.acquire();
    exists = companies::company_exists(*conn, company);
  }
  if (exists) {
    try {
      require_caller_permission(ctx, company, "booking.create");
      return;
    } catch (const core::DomainError&) {
      // not a bookkeeper of the company: an installation administrator may still import
    }
  }
  require_installation_permission(ctx.app(), ctx.request.headers, "admin.companies");
}

// Admits the body of a caller who may import into the company the query names.
void admit_import(const RequestContext& head) {
  require_import_permission(head, query<XafImportQuery>(head).company_id.value_or("default"));
}

Reply import_xaf(RequestContext& ctx) {
  const auto q = query<XafImportQuery>(ctx);
  limit_feature(ctx, "xaf_import");
  const std::string company = q.company_id.value_or("default");
  require_import_permission(ctx, company);
  auto upload = upload_of(ctx);
  if (Reply* refused = std::get_if<Reply>(&upload)) return std::move(*refused);
  const std::optional<std::string> importer =
      ctx.caller.kind == Caller::Kind::None ? std::nullopt : std::optional<std::string>(ctx.caller.user_id);
  return json_reply(audit_files::AuditFileImported{
      company, audit_files::import_audit_file(ctx.app().storage, company, std::get<core::FileStretches>(upload),
                                              q.opening_balance_mode.value_or("keep_existing"), importer)});
}

// Admits the body of a caller who may use the company the request names.
void admit_peek(const RequestContext& head) { request_company_context(head); }

Reply peek_xaf(RequestContext& ctx) {
  limit_feature(ctx, "xaf_peek");
  request_company_context(ctx);
  auto upload = upload_of(ctx);
  if (Reply* refused = std::get_if<Reply>(&upload)) return std::move(*refused);
  std::int64_t transactions = 0;
  const audit_files::AuditFileData file = audit_files::read_audit_file(
      std::get<core::FileStretches>(upload), [&](const audit_files::AuditTransaction&) { ++transactions; });
  // The opening balance is booked as a transaction of its own.
  return json_reply(audit_files::AuditFilePeek{file.fiscal_year, file.company_name, file.header.start_date,
                                               file.header.end_date, transactions + (file.opening_balance ? 1 : 0),
                                               file.accounts.size(), file.relations.size()});
}

// The company id goes into a header value: quotes, control characters (CR and LF among them)
// and path separators are left out, so the name can neither break the header nor name a path.
std::string download_name(std::string_view company, std::int32_t year) {
  std::string name;
  for (char c : company) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '"' || c == '/' || c == '\\') continue;
    name.push_back(c);
  }
  return name + "_" + std::to_string(year) + ".xaf";
}

Reply export_xaf(RequestContext& ctx) {
  const auto q = query<XafExportQuery>(ctx);
  limit_feature(ctx, "xaf_export");
  const std::string company = q.company_id.value_or("default");
  const std::int32_t year = q.year.value_or(2025);
  // Written into a file as the books are read, and sent from there.
  std::shared_ptr<core::SpoolFile> file = exports::new_export_file(ctx.app().storage);
  audit_files::stream_xaf_export(ctx.app().storage, company, year, *file);
  exports::finish_export_file(*file);
  return Reply::file("application/xml; charset=utf-8", "attachment; filename=\"" + download_name(company, year) + "\"",
                     std::move(file));
}

}  // namespace

RouteGroup xaf_router() {
  RouteGroup group;
  // Imports and peeks take their turns together: each upload is a temporary file as large.
  const auto turns = std::make_shared<Turns>(kXafUploadsAtOnce);
  group.upload("/import", kNamedCompanies, import_xaf, FileUpload{kXafUploadLimit, turns}, admit_import,
               operation("importAuditFile", "Book an uploaded XAF or CLAIR audit file into a company, made if new")
                   .reads<XafImportQuery>({file_part("file")})
                   .answers<audit_files::AuditFileImported>()
                   .refuses(409, "other audit files are being read: send it again when they are done")
                   .refuses(429)
                   .refuses(401, kSessionOnly)
                   .refuses(422, kBooksCannotTake));
  group.upload("/peek", kAnyUser, peek_xaf, FileUpload{kXafUploadLimit, turns}, admit_peek,
               operation("peekAuditFile", "Read an uploaded audit file's header and counts, storing nothing")
                   .reads<>({file_part("file")})
                   .answers<audit_files::AuditFilePeek>()
                   .refuses(409, "other audit files are being read: send it again when they are done")
                   .refuses(429));
  group.get("/export", kMember, export_xaf,
            operation("downloadAuditFile", "Download a company's fiscal year as an XAF 3.2 audit file")
                .reads<XafExportQuery>()
                .sends({"application/xml"})
                .refuses(429));
  return group;
}

}  // namespace brevanto::api
