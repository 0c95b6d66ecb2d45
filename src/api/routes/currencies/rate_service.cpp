// The routes of the public reference-rate service: fetching the day's rates, adding the
// service's currencies to the list, and the list of rate providers.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/replies.h"
#include "api/routes/currencies/handlers.h"
#include "currency/rate_service.h"
#include "currency/wire.h"

namespace brevanto::api {
namespace {
// The day whose rates are fetched, as the reference writes it.
struct FetchDay {};
}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct JsonCustom<api::FetchDay> {
  static constexpr std::string_view schema =
      R"({"oneOf":[{"type":"string","const":"latest"},{"type":"string","format":"date"}]})";
};

// The query names the request's members; an absent one keeps its default.
template <>
struct QueryRecord<currency::FetchRatesRequest> {
  using T = currency::FetchRatesRequest;
  static constexpr QueryMember members[] = {
      documented_as<currency::RateProviderId>(query_field<&T::provider>("provider", kDefaulted)),
      query_field<&T::base>("base", kDefaulted),
      documented_as<api::FetchDay>(query_field<&T::date>("date", kDefaulted)),
      query_field<&T::currencies>("currencies", kDefaulted),
  };
};
}  // namespace brevanto::json

namespace brevanto::api {

Reply fetch_exchange_rates(RequestContext& ctx) {
  const auto request = query<currency::FetchRatesRequest>(ctx);
  require_rate_admin(ctx);
  const currency::FetchedRates fetched =
      currency::fetch_exchange_rates(ctx.app().storage, request, currency::rate_service_options_from_env());
  return json_reply(currency::RatesFetched{request.provider, fetched.date, fetched.rates_saved});
}

Reply sync_currency_list(RequestContext& ctx) {
  require_currency_admin(ctx);
  return json_reply(currency::sync_currency_list(ctx.app().storage, currency::rate_service_options_from_env()));
}

Reply list_rate_providers(RequestContext&) {
  return json_reply(currency::RateProviderList{{{
      std::string(currency::kRateProviderId),
      "ECB via Frankfurter",
      "Daily exchange rates from the European Central Bank. Free, no API key needed.",
      std::string(currency::kRateServiceHomeUrl),
  }}});
}

}  // namespace brevanto::api
