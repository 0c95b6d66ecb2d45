// The configuration of a company's annual report as one document: its export, and its import
// into the same or another company. The import needs "report.custom" in the target; global
// rules in the document are written only for a caller who may write global rules.

#include <optional>
#include <string>
#include <string_view>

#include "annual_report/config_transfer.h"
#include "annual_report/config_wire.h"
#include "annual_report/wire.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/account_rules/routes.h"
#include "api/routes/annual_report/handlers.h"
#include "json/shared_queries.h"

namespace brevanto::api::annual_report_handlers {
namespace {

namespace ar = brevanto::annual_report;

constexpr std::string_view kConfigure = "report.custom";

// The body's company, else the company the document was exported from; "default" without both.
std::optional<std::string> import_target(const ar::ConfigImportBody& body) {
  if (body.company_id) return body.company_id;
  if (body.data.is_object()) {
    const auto source = body.data.find("source_company_id");
    if (source != body.data.end() && source->is_string()) return source->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

Reply export_annual_report_config(RequestContext& ctx) {
  const auto q = query<json::ConfigExportQuery>(ctx);
  return json_reply(ar::export_config(storage_of(ctx), ctx.company, q.include_global_rules));
}

Reply import_annual_report_config(RequestContext& ctx) {
  const auto body = json_body<ar::ConfigImportBody>(ctx);
  const std::string company = writing_company(ctx, import_target(body), kConfigure);
  ar::import_config(storage_of(ctx), {company, body.mode, body.data, may_write_global_rules(ctx)});
  return json_reply(ar::ConfigImported{company, body.mode});
}

}  // namespace brevanto::api::annual_report_handlers
