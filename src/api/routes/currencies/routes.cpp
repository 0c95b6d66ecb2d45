// The group, the rate routes and the calculator.

#include "api/routes/currencies/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/currencies/handlers.h"
#include "api/routes/currencies/records.h"
#include "currency/convert.h"
#include "json/shared_queries.h"
#include "currency/rate_service.h"
#include "currency/rates.h"
#include "currency/wire.h"
#include "journal/revaluation_wire.h"

namespace brevanto::api {
namespace {

struct RatesQuery {
  // When absent, the list is not narrowed to one currency.
  std::optional<std::string> from;
};

// Only to and date may be absent. Both are handed on without a default, so the target currency of
// a query without to is chosen in currency::convert_amount, unlike in save_exchange_rate, which
// fills in its default itself.
struct ConvertQuery {
  core::Decimal amount;
  std::string from;
  std::optional<std::string> to;
  std::optional<core::Date> date;
};

// Rate and date stay text: the handler passes the strings on without turning them into a number or
// a day, so the judgement of both rests with currency::save_exchange_rate.
struct SaveRateBody {
  std::string from_currency;
  // Absent means "EUR", filled in by the handler. An empty string counts as present and is passed
  // on as it is.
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
  // The amount is read together with its own refusal, currency::amount_refusal, and the date
  // through date_query_field, so the handler works with a Decimal and a Date and not with raw
  // text.
  static constexpr QueryMember members[] = {
      amount_query_field<&T::amount, &currency::amount_refusal>("amount"),
      query_field<&T::from>("from"),
      query_field<&T::to>("to"),
      date_query_field<&T::date>("date"),
  };
};

template <>
struct JsonRecord<api::SaveRateBody> {
  using T = api::SaveRateBody;
  static constexpr std::string_view name = "SaveRateBody";
  // The types named by documented_as describe the two text members more narrowly than std::string
  // would; the members themselves remain strings.
  static constexpr MemberDesc members[] = {
      field<&T::from_currency>("from_currency"),
      field<&T::to_currency>("to_currency"),
      documented_as<PositivePlainDecimal>(field<&T::rate>("rate")),
      documented_as<core::Date>(field<&T::date>("date")),
  };
};
}  // namespace brevanto::json

namespace brevanto::api {
namespace {

// Used by both the route table and require_rate_admin, so the refusal reads the same wherever it
// is raised.
constexpr const char* kRatesRefusal =
    "Exchange rates are installation-wide: changing them needs the right admin.settings in company \"default\"";

}  // namespace

// Pairs each path with its access rule, its handler and its description. Rights named here are
// asked for again inside the handlers: those behind needs_installation call require_currency_admin
// or require_rate_admin, and post_fx_revaluation asks for "booking.create". A change of right has
// to be made in both places. The types given to reads and answers should likewise follow what the
// handler reads and returns.
RouteGroup currency_routes() {
  // One text for the preview and the booking, which resolve their day the same way. It keeps two
  // cases apart because a derived day fails on the year the caller sent, not on a date they wrote.
  constexpr std::string_view kAsOfRefused =
      "an as_of that is no day of the books' years (error.date.invalid, error.date.out_of_range), or without an "
      "as_of a year outside them (error.date.out_of_range naming year)";
  // Shared by "/fetch" and "/currencies/sync", the two routes whose handlers call the rate
  // service.
  constexpr std::string_view kServiceFailed =
      "the rate service could not be reached or gave no usable answer (error.import)";
  RouteGroup group;
  group
      .get("/rates", kAnyUser, list_exchange_rates,
           operation("listExchangeRates", "List the 100 newest exchange rates, of one currency if asked")
               .reads<RatesQuery>()
               .answers<currency::ExchangeRateList>())
      .post("/rates", needs_installation("admin.settings", kRatesRefusal), save_exchange_rate,
            operation("saveExchangeRate", "Store the rate of a currency pair on a date")
                .reads<SaveRateBody>()
                .answers<json::StatusReply<"saved">>()
                .refuses(422,
                         "a rate that is not a decimal above zero or is too large to reverse, or a date that is no "
                         "day of the books' years (error.currency.rate_invalid, error.currency.rate_too_large, "
                         "error.date.invalid, error.date.out_of_range)")
                .refuses(401, kSessionOnly))
      .get("/convert", kAnyUser, convert_amount,
           operation("convertAmount", "Convert an amount into another currency at the stored rates")
               .reads<ConvertQuery>()
               .answers<currency::Conversion>()
               .refuses(404, "no usable exchange rate for the pair (error.not_found)"))
      .post("/fetch", needs_installation("admin.settings", kRatesRefusal), fetch_exchange_rates,
            operation("fetchExchangeRates", "Fetch the day's reference rates and store them")
                .reads<currency::FetchRatesRequest>()
                .explains("date", "The day whose rates are fetched, \"YYYY-MM-DD\", or \"latest\" (the default) "
                                  "for the newest the service has")
                .answers<currency::RatesFetched>()
                .refuses(400, kServiceFailed)
                .refuses(401, kSessionOnly)
                .refuses(422, "a rate or date the service answers that the books cannot take (error.date.out_of_range, "
                         "error.currency.rate_invalid, error.currency.rate_too_large)"))
      .get("/providers", kAnyUser, list_rate_providers,
           operation("listRateProviders", "List the services the exchange rates can be fetched from")
               .answers<currency::RateProviderList>())
      .get("/currencies", kAnyUser, list_currencies,
           operation("listCurrencies", "List every currency, inactive ones too")
               .answers<currency::CurrencyList>())
      .post("/currencies", needs_installation("admin.settings"), save_currency,
            operation("saveCurrency", "Add a currency or rewrite one")
                .reads<SaveCurrencyBody>()
                .answers<currency::CurrencySaved>()
                .refuses(401, kSessionOnly))
      .del("/currencies/delete", needs_installation("admin.settings"), delete_currency,
           operation("deleteCurrency", "Delete a currency other than the euro")
               .reads<CurrencyCodeQuery>()
               .answers<json::StatusReply<"deleted">>()
               .refuses(404, "no currency has the code (error.not_found)")
               .refuses(401, kSessionOnly))
      .post("/currencies/sync", needs_installation("admin.settings"), sync_currency_list,
            operation("syncCurrencyList", "Add the rate service's currencies that the list lacks, inactive")
                .answers<currency::SyncedCurrencies>()
                .refuses(400, kServiceFailed)
                .refuses(401, kSessionOnly))
      .post("/currencies/toggle", needs_installation("admin.settings"), toggle_currency,
            operation("toggleCurrency", "Set whether a currency is active")
                .reads<ToggleCurrencyBody>()
                .answers<currency::CurrencyToggled>()
                .refuses(401, kSessionOnly))
      .get("/revalue/preview", kMember, preview_fx_revaluation,
           operation("previewFxRevaluation", "Value the open foreign-currency items at the rates of a date")
               .reads<RevalueQuery>()
               .answers<journal::RevaluationPreview>()
               .refuses(422, kAsOfRefused))
      .post("/revalue/apply", needs("booking.create"), post_fx_revaluation,
            operation("postFxRevaluation", "Book the exchange gains and losses of the open foreign-currency items")
                .reads<RevalueQuery>()
                .answers<journal::RevaluationPosted, journal::NothingRevalued>()
                .refuses(403, "the period of the as_of date is closed (error.period_closed)")
                .refuses(422, kAsOfRefused));
  return group;
}

// Returns nothing, and the handlers go straight on after it, so a refusal has to leave as an
// exception. Call it before storage is changed, as save_currency, delete_currency, toggle_currency
// and sync_currency_list do.
void require_currency_admin(const RequestContext& ctx) {
  require_installation_permission(ctx.app(), ctx.request.headers, "admin.settings");
}

// Asks for the same right as require_currency_admin and differs only in the refusal text.
// save_exchange_rate and fetch_exchange_rates call it after reading their input and before they
// store or fetch.
void require_rate_admin(const RequestContext& ctx) {
  require_installation_permission(ctx.app(), ctx.request.headers, "admin.settings", kRatesRefusal);
}

Reply list_exchange_rates(RequestContext& ctx) {
  const auto q = query<RatesQuery>(ctx);
  // The handler neither sorts nor cuts the list; the 100 newest of the route's description rest on
  // currency::list_exchange_rates.
  return json_reply(currency::ExchangeRateList{currency::list_exchange_rates(ctx.app().storage, q.from)});
}

Reply save_exchange_rate(RequestContext& ctx) {
  const auto body = json_body<SaveRateBody>(ctx);
  require_rate_admin(ctx);
  // value_or steps in only for a missing to_currency: a body with from_currency "USD" and no
  // to_currency stores the rate of the pair USD and EUR, with USD as the from side.
  currency::save_exchange_rate(ctx.app().storage, body.from_currency, body.to_currency.value_or("EUR"), body.rate,
                               body.date);
  return json_reply(json::StatusReply<"saved">{});
}

Reply convert_amount(RequestContext& ctx) {
  const auto q = query<ConvertQuery>(ctx);
  // The date was parsed while the query was read and is turned back into text here, the form in
  // which it is handed to the conversion. An absent to is passed on as absent.
  return json_reply(currency::convert_amount(ctx.app().storage, q.amount, q.from, q.to, json::date_text(q.date)));
}

}  // namespace brevanto::api
