// The reads work on the request's company; the writes on the body's company_id once the
// caller may use it, and only for holders of the booking rights: registering and selling a
// good books ("booking.create"), a write-off changes a registered good ("booking.update").

#include "api/routes/margin/routes.h"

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
  std::string company = request_company_context(ctx, from_body);
  require_caller_permission(ctx, company, key);
  return company;
}

Reply list_margin_goods(RequestContext& ctx) {
  return json_reply(margin::list_margin_goods(storage_of(ctx), ctx.company, query<margin::GoodsListQuery>(ctx)));
}

Reply get_margin_good(RequestContext& ctx) {
  const auto q = query<json::IdCompanyQuery<std::string>>(ctx);
  return json_reply(margin::get_margin_good(storage_of(ctx), ctx.company, q.id));
}

Reply create_margin_good(RequestContext& ctx) {
  const auto body = json_body<margin::CreateGoodBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, "booking.create");
  const margin::Registered registered = margin::register_good(storage_of(ctx), company, body, caller_user(ctx));
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("created");
  w.key("id");
  w.string(registered.id);
  w.key("transaction_id");
  json::write_value(w, registered.transaction_id);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply sell_margin_good(RequestContext& ctx) {
  const auto body = json_body<margin::SellGoodBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, "booking.create");
  const margin::Sold sold = margin::sell_good(storage_of(ctx), company, body, caller_user(ctx));
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("sold");
  w.key("id");
  w.string(body.good_id);
  w.key("transaction_id");
  w.integer(sold.transaction_id);
  w.key("margin");
  w.decimal(sold.figures.margin);
  w.key("vat_on_margin");
  w.decimal(sold.figures.vat);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply write_off_margin_good(RequestContext& ctx) {
  const auto body = json_body<margin::WriteOffBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, "booking.update");
  margin::write_off_good(storage_of(ctx), company, body.good_id);
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("written_off");
  w.key("id");
  w.string(body.good_id);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply get_margin_report(RequestContext& ctx) {
  return json_reply(margin::margin_report(storage_of(ctx), ctx.company, query<margin::MarginReportQuery>(ctx)));
}

Reply get_margin_period_totals(RequestContext& ctx) {
  const auto q = query<json::FiscalYearQuery<>>(ctx);
  return json_reply(margin::margin_period_totals(storage_of(ctx), ctx.company, q.fiscal_year));
}

}  // namespace

RouteGroup margin_routes() {
  RouteGroup group;
  group.get("/goods", kMember, list_margin_goods, reads<margin::GoodsListQuery>())
      .post("/goods", needs("booking.create"), create_margin_good, reads<margin::CreateGoodBody>())
      .get("/goods/get", kMember, get_margin_good, reads<json::IdCompanyQuery<std::string>>())
      .post("/goods/sell", needs("booking.create"), sell_margin_good, reads<margin::SellGoodBody>().refuses(404))
      .post("/goods/write-off", needs("booking.update"), write_off_margin_good, reads<margin::WriteOffBody>()
              .refuses(404))
      .get("/report", kMember, get_margin_report, reads<margin::MarginReportQuery>())
      .get("/period-totals", kMember, get_margin_period_totals, reads<json::FiscalYearQuery<>>());
  return group;
}

}  // namespace brevanto::api
