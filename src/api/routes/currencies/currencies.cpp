// The routes of the currency list.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/routes/currencies/handlers.h"
#include "api/routes/currencies/records.h"
#include "currency/currencies.h"
#include "currency/wire.h"

namespace brevanto::api {

Reply list_currencies(RequestContext& ctx) {
  json::Writer w;
  w.begin_object();
  w.key("items");
  json::write_value(w, currency::list_currencies(ctx.app().storage));
  w.end_object();
  return Reply::json(200, w.take());
}

Reply save_currency(RequestContext& ctx) {
  const auto body = json_body<SaveCurrencyBody>(ctx);
  require_currency_admin(ctx);
  const std::string code =
      currency::save_currency(ctx.app().storage, body.code, body.name, body.symbol, body.decimals, body.active);
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("saved");
  w.key("code");
  w.string(code);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply delete_currency(RequestContext& ctx) {
  const auto q = query<CurrencyCodeQuery>(ctx);
  require_currency_admin(ctx);
  currency::delete_currency(ctx.app().storage, q.code.value_or(""));
  return Reply::json(200, R"({"status":"deleted"})");
}

Reply toggle_currency(RequestContext& ctx) {
  const auto body = json_body<ToggleCurrencyBody>(ctx);
  require_currency_admin(ctx);
  currency::toggle_currency(ctx.app().storage, body.code, body.active);
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("updated");
  w.key("code");
  w.string(body.code);
  w.key("active");
  w.boolean(body.active);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api
