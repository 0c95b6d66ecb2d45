// The fixed-asset register and its depreciation. Changing the register needs "report.custom"
// (the annual-report configuration), booking the year's depreciation "booking.create".

#include <optional>
#include <string>
#include <string_view>

#include "annual_report/asset_register.h"
#include "annual_report/asset_wire.h"
#include "annual_report/depreciation.h"
#include "annual_report/depreciation_posting.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/routes/annual_report/handlers.h"
#include "json/shared_queries.h"

namespace brevanto::api::annual_report_handlers {
namespace {

namespace ar = brevanto::annual_report;

constexpr std::string_view kManageRegister = "report.custom";

}  // namespace

std::string writing_company(const RequestContext& ctx, const json::OptText& from_body, std::string_view key) {
  std::string company = request_company_context(ctx, from_body);
  require_caller_permission(ctx, company, key);
  return company;
}

Reply status_reply(std::string_view status, std::optional<std::string_view> id) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string(status);
  if (id) {
    w.key("id");
    w.string(*id);
  }
  w.end_object();
  return Reply::json(200, w.take());
}

Reply list_fixed_assets(RequestContext& ctx) {
  const auto q = query<ar::FixedAssetListQuery>(ctx);
  return Reply::json(200, json::to_json(ar::list_fixed_assets(storage_of(ctx), ctx.company, q)));
}

Reply create_fixed_asset(RequestContext& ctx) {
  const auto body = json_body<ar::CreateFixedAssetBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kManageRegister);
  const std::string id = ar::register_fixed_asset(storage_of(ctx), company, body);
  return status_reply("created", id);
}

Reply update_fixed_asset(RequestContext& ctx) {
  const auto body = json_body<ar::UpdateFixedAssetBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kManageRegister);
  ar::change_fixed_asset(storage_of(ctx), company, body);
  return status_reply("updated", body.id);
}

Reply delete_fixed_asset(RequestContext& ctx) {
  const auto q = query<json::IdCompanyQuery<std::string>>(ctx);
  require_caller_permission(ctx, ctx.company, kManageRegister);
  ar::delete_fixed_asset(storage_of(ctx), ctx.company, q.id);
  return status_reply("deleted");
}

Reply calculate_depreciation(RequestContext& ctx) {
  const auto q = query<json::YearQuery<>>(ctx);
  return Reply::json(200, json::to_json(ar::depreciation_schedule(storage_of(ctx), ctx.company, q.year)));
}

Reply post_depreciation(RequestContext& ctx) {
  const auto q = query<json::YearQuery<>>(ctx);
  // Before anything is read; a caller known only by an API key has no session and is refused.
  require_permission(ctx.app(), ctx.request.headers, ctx.company, "booking.create");
  const ar::DepreciationPosting posting =
      ar::post_year_depreciation(storage_of(ctx), ctx.company, q.year, caller_user(ctx));
  using Status = ar::DepreciationPosting::Status;
  json::Writer w;
  w.begin_object();
  w.key("status");
  switch (posting.status) {
    case Status::AlreadyPosted:
      w.string("already_posted");
      w.key("transaction_id");
      w.integer(posting.transaction_id);
      w.key("year");
      w.integer(q.year);
      w.key("message");
      w.string("Afschrijvings-boeking voor dit jaar bestaat al.");
      break;
    case Status::NoDepreciation:
      w.string("no_depreciation");
      w.key("year");
      w.integer(q.year);
      w.key("message");
      w.string("Geen activa met afschrijving in dit jaar.");
      break;
    case Status::Posted:
      w.string("posted");
      w.key("transaction_id");
      w.integer(posting.transaction_id);
      w.key("year");
      w.integer(q.year);
      w.key("total_depreciation");
      w.decimal(posting.total_depreciation);
      w.key("asset_count");
      w.unsigned_integer(posting.asset_count);
      w.key("journal_id");
      w.string(posting.journal_id);
      break;
  }
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api::annual_report_handlers
