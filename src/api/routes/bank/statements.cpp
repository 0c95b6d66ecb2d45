// The statement upload and the staging inbox it fills.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/bank/handlers.h"
#include "api/routes/bank/records.h"
#include "bank/store.h"
#include "bank/upload.h"
#include "bank/wire.h"
#include "core/error.h"
#include "json/shared_queries.h"

namespace brevanto::api {

std::string statement_import_company(const RequestContext& ctx) {
  std::string company = request_company_context(ctx);
  require_caller_permission(ctx, company, "bank.import");
  return company;
}

// The parts of the form are one file, in their order; the last part's file name decides the
// format when the query names none.
Reply parse_bank_statement(RequestContext& ctx) {
  const auto q = query<BankParseQuery>(ctx);
  const std::string company = statement_import_company(ctx);
  if (!ctx.request.multipart) {
    throw core::DomainError::import_error("Upload error: expected a multipart/form-data body");
  }
  // The parts are moved, not copied: a year's statement is large.
  std::string file;
  std::string filename;
  for (FormPart& part : ctx.request.form_parts) {
    reads_part(ctx, "file");
    if (file.empty()) {
      file = std::move(part.content);
    } else {
      file += part.content;
    }
    std::string().swap(part.content);
    filename = part.filename;
  }
  if (file.empty()) throw core::DomainError::import_error("No file uploaded");
  const bank::BankStatementFile read = bank::parse_bank_statement(
      ctx.app().storage, company, {file, filename, q.format, q.account_iban});
  std::string().swap(file);  // the records hold all the reply needs
  return json_reply(read);
}

Reply list_staging_lines(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);  // refuses a company given twice; the company is the request's
  const std::string company = request_company_context(ctx);
  return json_reply(bank::StagingLineList{bank::list_staging_lines(ctx.app().storage, company)});
}

Reply count_staging_lines(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const std::string company = request_company_context(ctx);
  return json_reply(bank::StagingCount{bank::count_staging_lines(ctx.app().storage, company)});
}

// Putting a line aside decides how the books treat it: the key of booking review.
Reply dismiss_staging_lines(RequestContext& ctx) {
  const auto body = json_body<bank::StagingDismissBody>(ctx);
  const std::string company = request_company_context(ctx, body.company_id);
  require_caller_permission(ctx, company, "booking.review");
  return json_reply(bank::StagingDismissed{bank::dismiss_staging_lines(ctx.app().storage, company, body.ids)});
}

}  // namespace brevanto::api
