// The partners: stakeholders and their profit shares (changed with "report.custom", the
// annual-report configuration), the capital statement of a year, and the two corrections
// (booked with "booking.create", judged for an API key by the groups of the key's user).

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "annual_report/capital.h"
#include "annual_report/partner_wire.h"
#include "annual_report/partners.h"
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

// Two keys, because the module changes two kinds of data: stakeholders and profit shares are
// configuration, while the corrections make entries in the books. Holding one does not give the
// other.
constexpr std::string_view kManagePartners = "report.custom";
constexpr std::string_view kBook = "booking.create";

}  // namespace

Reply list_stakeholders(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  return json_reply(ar::list_stakeholders(storage_of(ctx), ctx.company));
}

// The body's company may differ from the request's, so the checked id from writing_company is what
// reaches the storage call.
Reply create_stakeholder(RequestContext& ctx) {
  const auto body = json_body<ar::CreateStakeholderBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kManagePartners);
  return json_reply(json::Created{ar::create_stakeholder(storage_of(ctx), company, body)});
}

Reply update_stakeholder(RequestContext& ctx) {
  const auto body = json_body<ar::UpdateStakeholderBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kManagePartners);
  ar::update_stakeholder(storage_of(ctx), company, body);
  return json_reply(ar::IdUpdated{body.id});
}

// The stakeholder id is text, while a profit share's id in delete_profit_share is a 64-bit
// integer; the template argument of the query has to follow that.
Reply delete_stakeholder(RequestContext& ctx) {
  const auto q = query<json::IdCompanyQuery<std::string>>(ctx);
  require_caller_permission(ctx, ctx.company, kManagePartners);
  ar::delete_stakeholder(storage_of(ctx), ctx.company, q.id);
  return json_reply(json::StatusReply<"deleted">{});
}

Reply list_profit_shares(RequestContext& ctx) {
  // An optional year: without one the list covers all fiscal years. compute_profit_shares uses the
  // query's default form instead, since a statement belongs to one year.
  const auto q = query<json::FiscalYearQuery<std::optional<std::int32_t>>>(ctx);
  return json_reply(ar::ProfitShareList{ar::list_profit_shares(storage_of(ctx), ctx.company, q.fiscal_year)});
}

// The body is read as ar::ProfitShareRow itself, not as a separate body type, so a member added to
// the row also becomes part of what this route accepts.
Reply save_profit_share(RequestContext& ctx) {
  const auto body = json_body<ar::ProfitShareRow>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kManagePartners);
  return json_reply(ar::ProfitShareSaved{ar::save_profit_share(storage_of(ctx), company, body)});
}

Reply delete_profit_share(RequestContext& ctx) {
  const auto q = query<json::IdQuery<std::int64_t>>(ctx);
  require_caller_permission(ctx, ctx.company, kManagePartners);
  ar::delete_profit_share(storage_of(ctx), ctx.company, q.id);
  return json_reply(json::StatusReply<"deleted">{});
}

// Works in two steps: capital_statement computes from the storage, then statement_reply shapes the
// result for the wire. Nothing is booked here; that is left to the two handlers below.
Reply compute_profit_shares(RequestContext& ctx) {
  const auto q = query<json::FiscalYearQuery<>>(ctx);
  return json_reply(ar::statement_reply(ar::capital_statement(storage_of(ctx), ctx.company, q.fiscal_year)));
}

// The key is checked in the body's company before the booking call, which also receives the
// calling user.
Reply book_capital_correction(RequestContext& ctx) {
  const auto body = json_body<ar::BookCorrectionBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kBook);
  // The reply is a variant of "booked" and "nothing to book", and the template argument says which
  // correction its members describe.
  const auto reply = ar::correction_reply<ar::CapitalCorrection>(
      ar::book_capital_correction(storage_of(ctx), company, body, caller_user(ctx)));
  // Both alternatives are sent as ordinary JSON replies; the client tells them apart by their
  // content.
  return std::visit([](const auto& answer) { return json_reply(answer); }, reply);
}

// Follows the same path as book_capital_correction and differs in the body type, the booking call
// and the type that the reply is built for.
Reply book_stock_mutation(RequestContext& ctx) {
  const auto body = json_body<ar::BookVoorraadMutationBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kBook);
  const auto reply = ar::correction_reply<ar::StockMutation>(
      ar::book_stock_mutation(storage_of(ctx), company, body, caller_user(ctx)));
  return std::visit([](const auto& answer) { return json_reply(answer); }, reply);
}

}  // namespace brevanto::api::annual_report_handlers
