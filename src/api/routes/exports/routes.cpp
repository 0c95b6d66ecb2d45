/*
 * Each handler here reads its query or body, has the exports layer build a file or send a mail,
 * and wraps the outcome as a reply. Archives leave through download and CSV files through
 * csv_response, which set the content type and the attachment name. The company comes from the
 * query, else "default"; the mail handler instead settles it from the body and checks the caller's
 * permission in that company itself. exports_router ties the handlers to their paths, access rules
 * and descriptions.
 */
#include "api/routes/exports/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/rate_limiter.h"
#include "api/replies.h"
#include "core/error.h"
#include "exports/accountant_bundle.h"
#include "exports/archive.h"
#include "exports/bundle_mail.h"
#include "exports/csv_lists.h"
#include "exports/full_export.h"
#include "exports/wire.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

// Taken by value so that the bytes can be moved into the reply. The disposition reads file_name,
// another member than the one moved, so the order in which the arguments are evaluated does not
// matter.
Reply download(exports::ExportArchive archive) {
  return Reply::file("application/zip", exports::attachment_disposition(archive.file_name), std::move(archive.archive));
}

Reply csv_response(exports::CsvFile file) {
  return Reply::file("text/csv; charset=utf-8", exports::attachment_disposition(file.file_name), std::move(file.body));
}

// Only an absent company_id turns into "default"; value_or leaves a value that is present as it
// is, even an empty one.
std::string query_company(const RequestContext& ctx) {
  return query<json::CompanyQuery>(ctx).company_id.value_or("default");
}

// The company is read before the limiter is asked, so a query that cannot be read is refused
// without being counted. The limiter gets the caller and the feature name but not the company, so
// one caller's exports of several companies count together.
Reply full_export(RequestContext& ctx) {
  const std::string company = query_company(ctx);
  // The actor is the one authentication admitted: an API-key caller is judged by its key,
  // whatever session header it adds.
  if (ctx.app().feature_limiter->check_and_record(rate_limit_actor(ctx.request.headers), "full_export")) {
    // Thrown before the archive is built, so a refused request costs no export work.
    throw core::DomainError::rate_limited("error.export.rate_limited");
  }
  return download(exports::full_export_zip(ctx.app().storage, company));
}

Reply accountant_bundle(RequestContext& ctx) {
  const auto q = query<exports::AccountantExportQuery>(ctx);
  return download(exports::accountant_bundle_zip(ctx.app().storage, q.company_id.value_or("default"), q.year,
                                                 q.include_attachments));
}

Reply email_bundle(RequestContext& ctx) {
  const auto body = json_body<exports::EmailBundleBody>(ctx);
  // The permission and the mail both use this one resolved company. Passing body.company_id on
  // instead would let the check and the sending differ when the body names none.
  const std::string company = body_company(ctx, body.company_id);
  require_caller_permission(ctx, company, "report.export");
  return json_reply(exports::email_accountant_bundle(ctx.app().storage, company, body));
}

}  // namespace

// The lists that belong to a company take kMember and declare CompanyQuery. Exchange rates and
// currencies belong to the installation, so their handlers pass no company and any user may read
// them.
RouteGroup exports_router() {
  RouteGroup group;
  group
      .get("/accountant", kMember, accountant_bundle,
           operation("downloadAccountantBundle", "A fiscal year for the accountant as a ZIP archive: audit file, "
                                                 "trial balance and documents")
               .reads<exports::AccountantExportQuery>()
               .sends({"application/zip"}))
      .post("/accountant/email", needs("report.export"), email_bundle,
            operation("emailAccountantBundle", "Mail the accountant bundle of a fiscal year")
                .reads<exports::EmailBundleBody>()
                .answers<exports::BundleMailSent>())
      .get("/full", kMember, full_export,
           operation("downloadFullExport", "Everything the company holds as a ZIP archive")
               .reads<json::CompanyQuery>()
               .sends({"application/zip"})
               .refuses(429, "a full export asked for too often (error.export.rate_limited)"))
      .get("/csv/relations", kMember,
           [](RequestContext& ctx) { return csv_response(exports::relations_csv(ctx.app().storage, query_company(ctx))); },
           operation("exportRelationsCsv", "The company's relations as CSV")
               .reads<json::CompanyQuery>()
               .sends({"text/csv"}))
      .get("/csv/vat-codes", kMember,
           [](RequestContext& ctx) { return csv_response(exports::vat_codes_csv(ctx.app().storage, query_company(ctx))); },
           operation("exportVatCodesCsv", "The company's VAT codes as CSV")
               .reads<json::CompanyQuery>()
               .sends({"text/csv"}))
      .get("/csv/templates", kMember,
           [](RequestContext& ctx) { return csv_response(exports::templates_csv(ctx.app().storage, query_company(ctx))); },
           operation("exportTemplatesCsv", "The company's booking templates as CSV")
               .reads<json::CompanyQuery>()
               .sends({"text/csv"}))
      .get("/csv/exchange-rates", kAnyUser,
           [](RequestContext& ctx) { return csv_response(exports::exchange_rates_csv(ctx.app().storage)); },
           operation("exportExchangeRatesCsv", "The installation's exchange rates as CSV")
               .sends({"text/csv"}))
      .get("/csv/currencies", kAnyUser,
           [](RequestContext& ctx) { return csv_response(exports::currencies_csv(ctx.app().storage)); },
           operation("exportCurrenciesCsv", "The installation's currencies as CSV").sends({"text/csv"}))
      .get("/csv/periods", kMember,
           [](RequestContext& ctx) { return csv_response(exports::periods_csv(ctx.app().storage, query_company(ctx))); },
           operation("exportPeriodsCsv", "The company's fiscal periods as CSV")
               .reads<json::CompanyQuery>()
               .sends({"text/csv"}));
  return group;
}

}  // namespace brevanto::api
