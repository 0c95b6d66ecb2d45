// The fixed-asset register and its depreciation. Changing the register needs "report.custom"
// (the annual-report configuration), booking the year's depreciation "booking.create".

#include <string>
#include <string_view>
#include <variant>

#include "annual_report/asset_register.h"
#include "annual_report/asset_wire.h"
#include "annual_report/depreciation.h"
#include "annual_report/depreciation_posting.h"
#include "annual_report/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/annual_report/handlers.h"
#include "json/shared_queries.h"
#include "json/shared_replies.h"

namespace brevanto::api::annual_report_handlers {
namespace {

namespace ar = brevanto::annual_report;

// The key for changing the register only; post_depreciation asks for "booking.create" instead,
// since it writes to the books.
constexpr std::string_view kManageRegister = "report.custom";

}  // namespace

// The company is settled first because the key is judged in that company, not in the one the
// request came in with. Neither call hands back a refusal, so a refusal can only leave by
// exception, and a caller that gets a value may go on. Handlers must pass the returned id to the
// storage call; using ctx.company there would write to a company that was not checked.
std::string writing_company(const RequestContext& ctx, const json::OptText& from_body, std::string_view key) {
  std::string company = request_company_context(ctx, from_body);
  require_caller_permission(ctx, company, key);
  return company;
}

Reply list_fixed_assets(RequestContext& ctx) {
  const auto q = query<ar::FixedAssetListQuery>(ctx);
  return json_reply(ar::list_fixed_assets(storage_of(ctx), ctx.company, q));
}

Reply create_fixed_asset(RequestContext& ctx) {
  const auto body = json_body<ar::CreateFixedAssetBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kManageRegister);
  return json_reply(json::Created{ar::register_fixed_asset(storage_of(ctx), company, body)});
}

Reply update_fixed_asset(RequestContext& ctx) {
  const auto body = json_body<ar::UpdateFixedAssetBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kManageRegister);
  ar::change_fixed_asset(storage_of(ctx), company, body);
  return json_reply(ar::IdUpdated{body.id});
}

// There is no body to name a company, so the key is checked directly in ctx.company, and before
// the delete.
Reply delete_fixed_asset(RequestContext& ctx) {
  const auto q = query<json::IdCompanyQuery<std::string>>(ctx);
  require_caller_permission(ctx, ctx.company, kManageRegister);
  ar::delete_fixed_asset(storage_of(ctx), ctx.company, q.id);
  return json_reply(json::StatusReply<"deleted">{});
}

// Only computes the schedule; the booking for the same kind of year query is post_depreciation's.
Reply calculate_depreciation(RequestContext& ctx) {
  const auto q = query<json::YearQuery<>>(ctx);
  return json_reply(ar::depreciation_schedule(storage_of(ctx), ctx.company, q.year));
}

Reply post_depreciation(RequestContext& ctx) {
  const auto q = query<json::YearQuery<>>(ctx);
  // Before anything is read; a caller known only by an API key has no session and is refused.
  require_permission(ctx.app(), ctx.request.headers, ctx.company, "booking.create");
  // The outcome becomes a variant with one alternative for each answer: posted, already posted, or
  // nothing to depreciate.
  const ar::DepreciationPosting posting =
      ar::post_year_depreciation(storage_of(ctx), ctx.company, q.year, caller_user(ctx));
  const ar::DepreciationPostingReply reply = ar::posting_reply(q.year, posting);
  // The visit calls json_reply with the alternative that is held, so the client gets that type's
  // own members and no wrapper.
  return std::visit([](const auto& answer) { return json_reply(answer); }, reply);
}

}  // namespace brevanto::api::annual_report_handlers
