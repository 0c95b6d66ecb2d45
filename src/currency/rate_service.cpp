#include "currency/rate_service.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/clock.h"
#include "core/date.h"
#include "core/error.h"
#include "core/unicode.h"
#include "currency/currencies.h"
#include "currency/rates.h"
#include "json/free_value.h"
#include "json/record.h"
#include "net/http.h"
#include "net/status_text.h"

namespace brevanto::currency {
namespace {

using Json = json::FreeValue;

constexpr std::size_t kQuotedReplyChars = 40;

bool is_code(std::string_view text) {
  return text.size() == 3 && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Base, day and codes travel in the request's address: only the forms the service knows.
void check_request(const FetchRatesRequest& request) {
  if (request.provider != kRateProviderId) {
    throw core::DomainError::validation("Unknown provider: " + request.provider + ". Available: frankfurter");
  }
  if (request.date != "latest" && !core::is_written_date(request.date)) {
    core::DomainError refusal = core::DomainError::validation("Invalid date: " + request.date);
    refusal.add_param("field", "date");
    throw refusal;
  }
  if (!is_code(request.base)) throw core::DomainError::validation("Invalid currency code: " + request.base);
  std::string_view rest = request.currencies;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view code = rest.substr(0, comma);
    if (!is_code(code)) throw core::DomainError::validation("Invalid currency code: " + std::string(code));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

std::string service_url(const RateServiceOptions& options, std::string_view path) {
  std::string_view base = options.base_url_override ? *options.base_url_override : kRateServiceBaseUrl;
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + std::string(path);
}

// The answer of a GET; a request that fails becomes Import "<failure_prefix><reason>".
net::Response get(const std::string& url, const RateServiceOptions& options, std::string_view failure_prefix) {
  net::Options request_options;
  request_options.connect_timeout = options.connect_timeout;
  request_options.total_timeout = options.total_timeout;
  request_options.max_response_bytes = options.max_answer_bytes;
  request_options.https_only = !options.base_url_override;
  request_options.address_check = net::AddressCheck::None;  // the service's own address, or the test stub's
  try {
    return net::fetch(net::Request{"GET", url, {}, {}}, request_options);
  } catch (const net::Error& e) {
    if (e.kind() == net::Error::Kind::TooLarge) {
      throw core::DomainError::import_error(std::string("Could not read response: ") + e.what());
    }
    throw core::DomainError::import_error(std::string(failure_prefix) + e.what());
  }
}

void refuse_error_status(const net::Response& reply, const std::string& url) {
  if (reply.status < 200 || reply.status > 299) {
    throw core::DomainError::import_error("Provider returned error " + net::status_text(reply.status) + ": " + url);
  }
}

Json parse(const std::string& body) {
  try {
    return json::read_stored<Json>(body);
  } catch (const json::JsonError& e) {
    throw core::DomainError::import_error(std::string("Invalid JSON: ") + e.what());
  }
}

// The day the rows are stored under: the answer's date, else the day asked for. Rows under
// "latest" or any other text that is no day would never be found by a lookup.
core::Date stored_date(const Json& reply, const FetchRatesRequest& request) {
  const auto named = reply.find("date");
  std::string date = named != reply.end() && named->is_string() ? named->get<std::string>() : request.date;
  if (date == "latest") date = core::today_local().to_string();
  if (!core::is_written_date(date)) {
    throw core::DomainError::import_error("Invalid date in reply: " +
                                          std::string(core::first_chars(date, kQuotedReplyChars)));
  }
  return *core::try_parse_date(date);
}

// The value of one unit of the listed currency in the base currency, to six places (the
// quote is the other way round); nothing for a quote that yields no rate, nor for one so large
// that its inverse is zero at six places.
std::optional<std::string> inverse_rate_text(const Json& quote) {
  const double value = quote.is_number() ? quote.get<double>() : 0.0;
  if (!(value > 0) || !std::isfinite(1.0 / value)) return std::nullopt;
  char text[400];
  std::snprintf(text, sizeof text, "%.6f", 1.0 / value);
  const auto rate = core::Decimal::try_parse(text);
  if (!rate || !rate->is_positive() || !reverse_holds(*rate)) return std::nullopt;
  return std::string(text);
}

}  // namespace

RateServiceOptions rate_service_options_from_env() {
  RateServiceOptions options;
  const char* value = std::getenv(kRateServiceBaseUrlOverrideVariable);
  if (value != nullptr && *value != '\0') options.base_url_override = value;
  return options;
}

FetchedRates fetch_exchange_rates(const storage::SqliteStorage& storage, const FetchRatesRequest& request,
                                  const RateServiceOptions& options) {
  check_request(request);
  const std::string query = "?base=" + request.base + "&symbols=" + request.currencies;
  const std::string url =
      service_url(options, (request.date == "latest" ? "/v1/latest" : "/v1/" + request.date) + query);
  const net::Response reply = get(url, options, "Could not fetch rates: ");
  refuse_error_status(reply, url);
  const Json answer = parse(reply.body);
  FetchedRates fetched{stored_date(answer, request), 0};
  const auto rates = answer.find("rates");
  if (rates == answer.end() || !rates->is_object()) return fetched;
  storage::with_transaction(storage, nullptr, [&](storage::Connection& conn) {
    for (const auto& [code, quote] : rates->items()) {
      const auto rate = inverse_rate_text(quote);
      if (!rate) continue;
      save_exchange_rate(conn, code, request.base, *rate, fetched.date.to_string());
      ++fetched.rates_saved;
    }
  });
  return fetched;
}

SyncedCurrencies sync_currency_list(const storage::SqliteStorage& storage, const RateServiceOptions& options) {
  const std::string url = service_url(options, "/v1/currencies");
  const net::Response reply = get(url, options, "Could not fetch currencies: ");
  // An error page read as the list would add its members as currencies.
  refuse_error_status(reply, url);
  const Json list = parse(reply.body);
  if (!list.is_object() || !std::all_of(list.begin(), list.end(), [](const Json& name) { return name.is_string(); })) {
    throw core::DomainError::import_error("Invalid JSON: expected an object of currency names");
  }

  SyncedCurrencies synced{static_cast<std::int64_t>(list.size()), 0};
  storage::with_transaction(storage, nullptr, [&](storage::Connection& conn) {
    for (const auto& [code, name] : list.items()) {
      if (add_currency_if_missing(conn, code, name.get<std::string>())) ++synced.added;
    }
  });
  return synced;
}

}  // namespace brevanto::currency
