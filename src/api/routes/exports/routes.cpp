#include "api/routes/exports/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/rate_limiter.h"
#include "core/error.h"
#include "exports/accountant_bundle.h"
#include "exports/archive.h"
#include "exports/bundle_mail.h"
#include "exports/csv_lists.h"
#include "exports/full_export.h"
#include "exports/wire.h"
#include "json/shared_queries.h"
#include "json/writer.h"

namespace brevanto::api {
namespace {

Reply attachment(std::string_view content_type, const std::string& file_name, std::string body) {
  Reply reply;
  reply.status = 200;
  reply.set_header("Content-Type", content_type);
  reply.set_header("Content-Disposition", exports::attachment_disposition(file_name));
  reply.body = std::move(body);
  return reply;
}

Reply download(exports::ExportArchive archive) {
  return Reply::file("application/zip", exports::attachment_disposition(archive.file_name), std::move(archive.archive));
}

Reply csv_response(exports::CsvFile file) {
  return attachment("text/csv; charset=utf-8", file.file_name, std::move(file.body));
}

std::string query_company(const RequestContext& ctx) {
  return query<json::CompanyQuery>(ctx).company_id.value_or("default");
}

Reply full_export(RequestContext& ctx) {
  const std::string company = query_company(ctx);
  // The actor is the one authentication admitted: an API-key caller is judged by its key,
  // whatever session header it adds.
  if (ctx.app().feature_limiter->check_and_record(rate_limit_actor(ctx.request.headers), "full_export")) {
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
  const std::string company = body_company(ctx, body.company_id);
  require_caller_permission(ctx, company, "report.export");
  const exports::BundleMailSent sent = exports::email_accountant_bundle(ctx.app().storage, company, body);
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("sent");
  w.key("to");
  w.string(sent.to);
  w.key("filename");
  w.string(sent.filename);
  w.key("size_bytes");
  w.integer(sent.size_bytes);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace

RouteGroup exports_router() {
  RouteGroup group;
  group.get("/accountant", kMember, accountant_bundle, reads<exports::AccountantExportQuery>())
      .post("/accountant/email", needs("report.export"), email_bundle, reads<exports::EmailBundleBody>())
      .get("/full", kMember, full_export, reads<json::CompanyQuery>().refuses(429))
      .get("/csv/relations", kMember,
           [](RequestContext& ctx) { return csv_response(exports::relations_csv(ctx.app().storage, query_company(ctx))); },
           reads<json::CompanyQuery>())
      .get("/csv/vat-codes", kMember,
           [](RequestContext& ctx) { return csv_response(exports::vat_codes_csv(ctx.app().storage, query_company(ctx))); },
           reads<json::CompanyQuery>())
      .get("/csv/templates", kMember,
           [](RequestContext& ctx) { return csv_response(exports::templates_csv(ctx.app().storage, query_company(ctx))); },
           reads<json::CompanyQuery>())
      .get("/csv/exchange-rates", kAnyUser,
           [](RequestContext& ctx) { return csv_response(exports::exchange_rates_csv(ctx.app().storage)); })
      .get("/csv/currencies", kAnyUser,
           [](RequestContext& ctx) { return csv_response(exports::currencies_csv(ctx.app().storage)); })
      .get("/csv/periods", kMember,
           [](RequestContext& ctx) { return csv_response(exports::periods_csv(ctx.app().storage, query_company(ctx))); },
           reads<json::CompanyQuery>());
  return group;
}

}  // namespace brevanto::api
