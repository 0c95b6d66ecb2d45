// The reads work on the request's company; the writes on the body's company_id once the
// caller may use it, and only for holders of the booking rights: registering and selling a
// good books ("booking.create"), a write-off changes a registered good ("booking.update").

#include "api/routes/margin/routes.h"

#include <string_view>
#include <vector>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "json/shared_queries.h"
#include "margin/goods.h"
#include "margin/period_totals.h"
#include "margin/report.h"
#include "margin/sale.h"
#include "margin/wire.h"

namespace brevanto::api {
namespace {

// The company named in a write's body, once the caller may use it and holds the key there.
std::string writing_company(const RequestContext& ctx, const json::OptText& from_body, std::string_view key) {
  // The company is settled first, because the right is checked in that company and not in the one
  // the request came in with. A caller holding the key in company A who names B in the body must
  // hold it in B too.
  std::string company = request_company_context(ctx, from_body);
  // A missing right has to leave here by exception: nothing is returned to say so, and the
  // handlers write straight after this call.
  require_caller_permission(ctx, company, key);
  return company;
}

// The filters come from the query, but the company is the request's own.
Reply list_margin_goods(RequestContext& ctx) {
  return json_reply(margin::list_margin_goods(storage_of(ctx), ctx.company, query<margin::GoodsListQuery>(ctx)));
}

// The query record also has room for a company, yet just its id is used: the lookup stays within
// the request's company, so an id from elsewhere is not searched for there.
Reply get_margin_good(RequestContext& ctx) {
  const auto q = query<json::IdCompanyQuery<std::string>>(ctx);
  return json_reply(margin::get_margin_good(storage_of(ctx), ctx.company, q.id));
}

// The body is parsed before the permission check because it may name the company to check. The
// acting user goes along to register_good, whose result is the reply as it stands.
Reply create_margin_good(RequestContext& ctx) {
  const auto body = json_body<margin::CreateGoodBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, "booking.create");
  return json_reply(margin::register_good(storage_of(ctx), company, body, caller_user(ctx)));
}

// Selling follows the same order as registering: body, company and right, then the booking. The
// company string that passed the check is the one handed to sell_good, so the check and the write
// cannot drift apart.
Reply sell_margin_good(RequestContext& ctx) {
  const auto body = json_body<margin::SellGoodBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, "booking.create");
  const margin::Sold sold = margin::sell_good(storage_of(ctx), company, body, caller_user(ctx));
  // The good's id is echoed from the body, while the transaction id and the margin and VAT come
  // from the sale just made. The client thus gets the booked figures without a second read.
  return json_reply(margin::GoodSold{body.good_id, sold.transaction_id, sold.figures.margin, sold.figures.vat});
}

// A write-off asks for "booking.update", where the other two writes ask for "booking.create". No
// user is passed on, unlike with those two.
Reply write_off_margin_good(RequestContext& ctx) {
  const auto body = json_body<margin::WriteOffBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, "booking.update");
  // No result is looked at, so a refusal, such as an unknown good, has to arrive as an exception;
  // reaching the reply means the call returned normally.
  margin::write_off_good(storage_of(ctx), company, body.good_id);
  return json_reply(margin::GoodWrittenOff{body.good_id});
}

// The period is chosen by the query alone, and the report is built for the request's company.
Reply get_margin_report(RequestContext& ctx) {
  return json_reply(margin::margin_report(storage_of(ctx), ctx.company, query<margin::MarginReportQuery>(ctx)));
}

// Just the fiscal year is taken from the query; the company again comes from the request.
Reply get_margin_period_totals(RequestContext& ctx) {
  const auto q = query<json::FiscalYearQuery<>>(ctx);
  return json_reply(margin::margin_period_totals(storage_of(ctx), ctx.company, q.fiscal_year));
}

}  // namespace

// Each write names its key twice: here in needs() and in its handler through writing_company,
// which checks it against the body's company. Change both together, or the route and the handler
// will ask for different rights.
RouteGroup margin_routes() {
  RouteGroup group;
  // These texts are shared by several refusals below. They are views of string literals, which
  // live as long as the program, so the operations may hold them after this function returns.
  constexpr std::string_view kClosed = "the period of the booking's date is closed (error.period_closed)";
  constexpr std::string_view kNoGood = "the company has no good of that id (error.not_found)";
  group
      .get("/goods", kMember, list_margin_goods,
           operation("listMarginGoods", "List the company's goods under the margin scheme, filtered")
               .reads<margin::GoodsListQuery>()
               .answers<std::vector<margin::MarginGood>>())
      .post("/goods", needs("booking.create"), create_margin_good,
            operation("registerMarginGood", "Register a bought good, and book its purchase if asked")
                .reads<margin::CreateGoodBody>()
                .answers<margin::Registered>()
                .refuses(403, kClosed))
      .get("/goods/get", kMember, get_margin_good,
           operation("getMarginGood", "Read one good with its margin")
               .reads<json::IdCompanyQuery<std::string>>()
               .answers<margin::MarginGood>())
      .post("/goods/sell", needs("booking.create"), sell_margin_good,
            operation("sellMarginGood", "Sell a good in stock and book the sale with VAT on the margin")
                .reads<margin::SellGoodBody>()
                .answers<margin::GoodSold>()
                .refuses(403, kClosed)
                .refuses(404, kNoGood))
      .post("/goods/write-off", needs("booking.update"), write_off_margin_good,
            operation("writeOffMarginGood", "Write off a good in stock")
                .reads<margin::WriteOffBody>()
                .answers<margin::GoodWrittenOff>()
                .refuses(404, kNoGood))
      .get("/report", kMember, get_margin_report,
           operation("getMarginReport", "Report the goods sold in a year or quarter with their margin and VAT")
               .reads<margin::MarginReportQuery>()
               .answers<margin::MarginReport>())
      .get("/period-totals", kMember, get_margin_period_totals,
           operation("listMarginPeriodTotals", "List the monthly margin totals of a year")
               .reads<json::FiscalYearQuery<>>()
               .answers<std::vector<margin::PeriodTotal>>());
  return group;
}

}  // namespace brevanto::api
