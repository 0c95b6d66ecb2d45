// The group, the rate routes and the calculator.

#include "api/routes/currencies/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/routes/currencies/handlers.h"
#include "api/routes/currencies/records.h"
#include "currency/convert.h"
#include "currency/rate_service.h"
#include "currency/rates.h"
#include "currency/wire.h"

namespace brevanto::api {
namespace {

struct RatesQuery {
  std::optional<std::string> from;
};

struct ConvertQuery {
  std::string amount;
  std::string from;
  std::optional<std::string> to;
  std::optional<std::string> date;
};

struct SaveRateBody {
  std::string from_currency;
  std::optional<std::string> to_currency;
  std::string rate;
  std::string date;
};

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct QueryRecord<api::RatesQuery> {
  using T = api::RatesQuery;
  static constexpr QueryMember members[] = {query_field<&T::from>("from")};
};

template <>
struct QueryRecord<api::ConvertQuery> {
  using T = api::ConvertQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::amount>("amount"),
      query_field<&T::from>("from"),
      query_field<&T::to>("to"),
      query_field<&T::date>("date"),
  };
};

template <>
struct JsonRecord<api::SaveRateBody> {
  using T = api::SaveRateBody;
  static constexpr std::string_view name = "SaveRateBody";
  static constexpr MemberDesc members[] = {
      field<&T::from_currency>("from_currency"),
      field<&T::to_currency>("to_currency"),
      field<&T::rate>("rate"),
      field<&T::date>("date"),
  };
};
}  // namespace brevanto::json

namespace brevanto::api {
namespace {

constexpr const char* kRatesRefusal =
    "Exchange rates are installation-wide: changing them needs the right admin.settings in company \"default\"";

}  // namespace

RouteGroup currency_routes() {
  RouteGroup group;
  group.get("/rates", kAnyUser, list_exchange_rates, reads<RatesQuery>())
      .post("/rates", needs_installation("admin.settings", kRatesRefusal), save_exchange_rate, reads<SaveRateBody>())
      .get("/convert", kAnyUser, convert_amount, reads<ConvertQuery>().refuses(404))
      .post("/fetch", needs_installation("admin.settings", kRatesRefusal), fetch_exchange_rates, reads<currency::FetchRatesRequest>())
      .get("/providers", kAnyUser, list_rate_providers)
      .get("/currencies", kAnyUser, list_currencies)
      .post("/currencies", needs_installation("admin.settings"), save_currency, reads<SaveCurrencyBody>())
      .del("/currencies/delete", needs_installation("admin.settings"), delete_currency, reads<CurrencyCodeQuery>()
              .refuses(404))
      .post("/currencies/sync", needs_installation("admin.settings"), sync_currency_list)
      .post("/currencies/toggle", needs_installation("admin.settings"), toggle_currency, reads<ToggleCurrencyBody>())
      .get("/revalue/preview", kMember, preview_fx_revaluation, reads<RevalueQuery>())
      .post("/revalue/apply", needs("booking.create"), post_fx_revaluation, reads<RevalueQuery>());
  return group;
}

void require_currency_admin(const RequestContext& ctx) {
  require_installation_permission(ctx.app(), ctx.request.headers, "admin.settings");
}

void require_rate_admin(const RequestContext& ctx) {
  require_installation_permission(ctx.app(), ctx.request.headers, "admin.settings", kRatesRefusal);
}

Reply list_exchange_rates(RequestContext& ctx) {
  const auto q = query<RatesQuery>(ctx);
  json::Writer w;
  w.begin_object();
  w.key("items");
  json::write_value(w, currency::list_exchange_rates(ctx.app().storage, q.from));
  w.end_object();
  return Reply::json(200, w.take());
}

Reply save_exchange_rate(RequestContext& ctx) {
  const auto body = json_body<SaveRateBody>(ctx);
  require_rate_admin(ctx);
  currency::save_exchange_rate(ctx.app().storage, body.from_currency, body.to_currency.value_or("EUR"), body.rate,
                               body.date);
  return Reply::json(200, R"({"status":"saved"})");
}

Reply convert_amount(RequestContext& ctx) {
  const auto q = query<ConvertQuery>(ctx);
  const currency::Conversion result = currency::convert_amount(ctx.app().storage, q.amount, q.from, q.to, q.date);
  json::Writer w;
  w.begin_object();
  w.key("amount");
  w.decimal(result.amount);
  w.key("rate");
  w.decimal(result.rate);
  w.key("converted");
  w.decimal(result.converted);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api
