// The routes of the public reference-rate service: fetching the day's rates, adding the
// service's currencies to the list, and the list of rate providers.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/routes/currencies/handlers.h"
#include "currency/rate_service.h"
#include "json/writer.h"

namespace brevanto::json {
// The query names the request's members; an absent one keeps its default.
template <>
struct QueryRecord<currency::FetchRatesRequest> {
  using T = currency::FetchRatesRequest;
  static constexpr QueryMember members[] = {
      query_field<&T::provider>("provider", kDefaulted),
      query_field<&T::base>("base", kDefaulted),
      query_field<&T::date>("date", kDefaulted),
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
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("fetched");
  w.key("provider");
  w.string(request.provider);
  w.key("source");
  w.string("European Central Bank (ECB)");
  w.key("date");
  w.string(fetched.date);
  w.key("rates_saved");
  w.integer(fetched.rates_saved);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply sync_currency_list(RequestContext& ctx) {
  require_currency_admin(ctx);
  const currency::SyncedCurrencies synced =
      currency::sync_currency_list(ctx.app().storage, currency::rate_service_options_from_env());
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("synced");
  w.key("total_available");
  w.integer(synced.total_available);
  w.key("added");
  w.integer(synced.added);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply list_rate_providers(RequestContext&) {
  json::Writer w;
  w.begin_object();
  w.key("providers");
  w.begin_array();
  w.begin_object();
  w.key("id");
  w.string(currency::kRateProviderId);
  w.key("name");
  w.string("ECB via Frankfurter");
  w.key("description");
  w.string("Daily exchange rates from the European Central Bank. Free, no API key needed.");
  w.key("url");
  w.string(currency::kRateServiceHomeUrl);
  w.key("requires_key");
  w.boolean(false);
  w.end_object();
  w.end_array();
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api
