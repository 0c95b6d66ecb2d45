// The routes of the public reference-rate service: fetching the day's rates, adding the
// service's currencies to the list, and the list of rate providers.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/routes/currencies/handlers.h"
#include "currency/rate_service.h"
#include "json/writer.h"

namespace brevanto::api {
namespace {

struct FetchRatesQuery {
  std::optional<std::string> provider;
  std::optional<std::string> base;
  std::optional<std::string> date;
  std::optional<std::string> currencies;
};

}  // namespace
}  // namespace brevanto::api

namespace brevanto::json {
template <>
struct QueryRecord<api::FetchRatesQuery> {
  using T = api::FetchRatesQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::provider>("provider"),
      query_field<&T::base>("base"),
      query_field<&T::date>("date"),
      query_field<&T::currencies>("currencies"),
  };
};
}  // namespace brevanto::json

namespace brevanto::api {

Reply fetch_exchange_rates(RequestContext& ctx) {
  const auto q = query<FetchRatesQuery>(ctx);
  require_currency_admin(ctx);
  currency::FetchRatesRequest request;
  if (q.provider) request.provider = *q.provider;
  if (q.base) request.base = *q.base;
  if (q.date) request.date = *q.date;
  if (q.currencies) request.currencies = *q.currencies;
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
