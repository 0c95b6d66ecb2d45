// The routes of the currency list.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/replies.h"
#include "api/routes/currencies/handlers.h"
#include "api/routes/currencies/records.h"
#include "currency/currencies.h"
#include "currency/wire.h"

namespace brevanto::api {

Reply list_currencies(RequestContext& ctx) {
  return json_reply(currency::CurrencyList{currency::list_currencies(ctx.app().storage)});
}

Reply save_currency(RequestContext& ctx) {
  // The body is read before the right is judged, so within this handler a body that cannot be read
  // ends the request first.
  const auto body = json_body<SaveCurrencyBody>(ctx);
  require_currency_admin(ctx);
  return json_reply(currency::CurrencySaved{
      currency::save_currency(ctx.app().storage, body.code, body.name, body.symbol, body.decimals, body.active)});
}

Reply delete_currency(RequestContext& ctx) {
  const auto q = query<CurrencyCodeQuery>(ctx);
  require_currency_admin(ctx);
  // An absent code goes on as an empty string, so what a missing code means is decided in
  // currency::delete_currency.
  currency::delete_currency(ctx.app().storage, q.code.value_or(""));
  return json_reply(json::StatusReply<"deleted">{});
}

Reply toggle_currency(RequestContext& ctx) {
  const auto body = json_body<ToggleCurrencyBody>(ctx);
  require_currency_admin(ctx);
  currency::toggle_currency(ctx.app().storage, body.code, body.active);
  // The reply echoes the code and flag of the body as they were sent, not a row read back from
  // storage.
  return json_reply(currency::CurrencyToggled{body.code, body.active});
}

}  // namespace brevanto::api
