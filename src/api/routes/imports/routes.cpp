#include "api/routes/imports/routes.h"

#include <optional>
#include <string>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "core/error.h"
#include "core/unicode.h"
#include "imports/master_data.h"
#include "imports/wire.h"

namespace brevanto::api {
namespace {

struct CsvImportQuery {
  std::optional<std::string> company_id;  // judged by the authentication layer: ctx.company
  bool dry_run = false;
};

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct QueryRecord<api::CsvImportQuery> {
  using T = api::CsvImportQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::dry_run>("dry_run", kDefaulted),
  };
};
}  // namespace brevanto::json

namespace brevanto::api {
namespace {

// The text of the form's first part named exactly "file", read as UTF-8 with every invalid
// sequence as U+FFFD (no other character set is recognised); later parts are not looked at.
std::string read_csv_upload(const RequestContext& ctx) {
  for (const FormPart& part : form_parts(ctx)) {
    if (is_part(ctx, part.name, "file")) return core::sanitize_utf8(part.content);
  }
  throw core::DomainError::validation("error.no_csv_uploaded");
}

// The query is read and the right checked before the upload is looked at.
Reply company_import(RequestContext& ctx, std::string_view key,
                     imports::ImportResult (*run)(const storage::SqliteStorage&, const std::string&, std::string_view,
                                                  bool)) {
  const auto q = query<CsvImportQuery>(ctx);
  require_caller_permission(ctx, ctx.company, key);
  return json_reply(run(ctx.app().storage, ctx.company, read_csv_upload(ctx), q.dry_run));
}

// The currency tables serve every company: the installation-wide right, as the currency
// routes ask it.
Reply installation_import(RequestContext& ctx,
                          imports::ImportResult (*run)(const storage::SqliteStorage&, std::string_view, bool)) {
  const auto q = query<CsvImportQuery>(ctx);
  require_installation_permission(ctx.app(), ctx.request.headers, "admin.settings");
  return json_reply(run(ctx.app().storage, read_csv_upload(ctx), q.dry_run));
}

Reply import_relations_csv(RequestContext& ctx) {
  return company_import(ctx, "relations.manage", imports::import_relations_csv);
}

// The key of the VAT code write routes.
Reply import_vat_codes_csv(RequestContext& ctx) {
  return company_import(ctx, "ledger.manage", imports::import_vat_codes_csv);
}

Reply import_currencies_csv(RequestContext& ctx) { return installation_import(ctx, imports::import_currencies_csv); }

Reply import_exchange_rates_csv(RequestContext& ctx) {
  return installation_import(ctx, imports::import_exchange_rates_csv);
}

}  // namespace

// Every upload is held whole in memory: the common body limit (2 MiB) bounds it.
RouteGroup imports_routes() {
  const auto csv = [](std::string_view id, std::string_view summary) {
    return operation(id, summary).reads<CsvImportQuery>({file_part("file")}).answers<imports::ImportResult>();
  };
  RouteGroup group;
  group
      .route("POST", "/csv/relations", needs("relations.manage"), import_relations_csv, kDefaultBodyLimit, {},
             csv("importRelationsCsv", "Import relations from a semicolon-separated file, or try it"))
      .route("POST", "/csv/vat-codes", needs("ledger.manage"), import_vat_codes_csv, kDefaultBodyLimit, {},
             csv("importVatCodesCsv", "Import VAT codes from a semicolon-separated file, or try it"))
      .route("POST", "/csv/exchange-rates", needs_installation("admin.settings"), import_exchange_rates_csv,
             kDefaultBodyLimit, {},
             csv("importExchangeRatesCsv", "Import exchange rates from a semicolon-separated file, or try it")
                 .refuses(401, kSessionOnly))
      .route("POST", "/csv/currencies", needs_installation("admin.settings"), import_currencies_csv, kDefaultBodyLimit,
             {},
             csv("importCurrenciesCsv", "Import currencies from a semicolon-separated file, or try it")
                 .refuses(401, kSessionOnly));
  return group;
}

}  // namespace brevanto::api
