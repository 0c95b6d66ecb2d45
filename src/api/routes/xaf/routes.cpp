#include "api/routes/xaf/routes.h"

#include <nlohmann/json.hpp>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/rate_limiter.h"
#include "audit_files/gather.h"
#include "audit_files/import.h"
#include "audit_files/reader.h"
#include "audit_files/writer.h"
#include "companies/store.h"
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
  static constexpr QueryMember members[] = {query_field<&T::company_id>("company_id"),
                                            query_field<&T::opening_balance_mode>("opening_balance_mode")};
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

// Every part of the form, in order, is one piece of the file; the body limit of the server
// bounds the whole.
std::string collect_upload(const std::vector<FormPart>& parts) {
  std::string upload;
  for (const FormPart& part : parts) upload.append(part.content);
  if (upload.empty()) throw core::DomainError::import_error("No file uploaded");
  return upload;
}

// Importing books into a company takes the right to book there. The right to create companies
// covers every import: an import may create its company, whose administrator the importer then
// becomes.
void require_import_permission(const RequestContext& ctx, const std::string& company) {
  if (ctx.app().single_user) return;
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

Reply json_reply(const nlohmann::ordered_json& doc) {
  return Reply::json(200, doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

Reply import_xaf(RequestContext& ctx) {
  const auto q = query<XafImportQuery>(ctx);
  const std::vector<FormPart>& parts = form_parts(ctx);
  limit_feature(ctx, "xaf_import");
  const std::string company = q.company_id.value_or("default");
  require_import_permission(ctx, company);
  const audit_files::AuditFileData file = audit_files::parse_audit_file(collect_upload(parts));
  const std::optional<std::string> importer =
      ctx.caller.kind == Caller::Kind::None ? std::nullopt : std::optional<std::string>(ctx.caller.user_id);
  const audit_files::ImportOutcome o = audit_files::import_audit_file(
      ctx.app().storage, company, file, q.opening_balance_mode.value_or("keep_existing"), importer);
  nlohmann::ordered_json doc;
  doc["status"] = "imported";
  doc["company_id"] = company;
  doc["company_name"] = file.company_name;
  doc["fiscal_year"] = file.fiscal_year;
  doc["opening_balance_mode_applied"] = o.opening_balance_mode_applied;
  doc["opening_balance_overlap_detected"] = o.opening_balance_overlap_detected;
  doc["opening_balance_rows_skipped"] = o.opening_balance_rows_skipped;
  doc["relations"] = o.relations;
  doc["ledger_accounts"] = o.ledger_accounts;
  doc["vat_codes"] = o.vat_codes;
  doc["journals"] = o.journals;
  doc["transactions"] = o.transactions;
  doc["transaction_lines"] = o.transaction_lines;
  doc["total_debit"] = file.total_debit.to_string();
  doc["total_credit"] = file.total_credit.to_string();
  return json_reply(doc);
}

Reply peek_xaf(RequestContext& ctx) {
  const std::vector<FormPart>& parts = form_parts(ctx);
  limit_feature(ctx, "xaf_peek");
  const audit_files::AuditFileData file = audit_files::parse_audit_file(collect_upload(parts));
  nlohmann::ordered_json doc;
  doc["fiscal_year"] = file.fiscal_year;
  doc["company_name"] = file.company_name;
  doc["start_date"] = file.header.start_date;
  doc["end_date"] = file.header.end_date;
  // The opening balance is booked as a transaction of its own.
  doc["transactions"] = file.transactions.size() + (file.opening_balance ? 1 : 0);
  doc["ledger_accounts"] = file.accounts.size();
  doc["relations"] = file.relations.size();
  return json_reply(doc);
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
  group.post("/import", kNamedCompanies, import_xaf)
      .post("/peek", kAnyUser, peek_xaf)
      .get("/export", kMember, export_xaf);
  return group;
}

}  // namespace brevanto::api
