/*
 * Fetches a web shop's orders page by page and turns them into stored webshop orders. Both
 * provider calls build a short-lived WooCall, which works out the credentials and the base address
 * before any request leaves. The sync then runs each array element through woo_order and hands the
 * usable ones to store_webshop_order, with one tally shared by all pages. That tally gives the
 * outcome, so a run that throws part-way reports none, although the orders of earlier pages have
 * already been handed over.
 */
#include "integrations/providers/woocommerce/provider.h"

#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "integrations/catalog.h"
#include "integrations/providers/json_fields.h"

namespace brevanto::integrations::providers {
namespace {

using Json = nlohmann::ordered_json;
using Kind = IntegrationError::Kind;

// Must equal the per_page value written in the /orders query: a page with fewer elements than this
// ends the sync. Were this 200 while the query still asked for 100, the first full page would look
// like the last.
constexpr std::size_t kWooCommercePageSize = 100;
// A bound on one sync's pages (100 orders each).
constexpr std::uint32_t kWooCommerceMaxPages = 10'000;

bool starts_with_https(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

// The member named first when it is present (even when it holds no text), else the second.
std::string first_present_text(const Json& object, const char* first, const char* second) {
  return text_or_empty(object, object.contains(first) ? first : second);
}

// Keeps references to the context and the limits, so it must not outlive the provider call that
// made it. The credentials and base address are its own values, worked out once and reused for
// every page.
class WooCall {
 public:
  // Members are initialised in the order they are declared, credentials before address. With both
  // missing, the caller therefore sees the credential error.
  WooCall(const SyncContext& context, const ProviderLimits& limits)
      : context_(context),
        limits_(limits),
        credentials_(woo_credentials(context.credentials)),
        base_(woo_base_url(context.config)) {}

  // Only 401 counts as rejected credentials. Any other unsuccessful status, 403 included, is
  // reported as a Provider error with the status in its text.
  void test() const {
    const net::Response answer = get("/system_status");
    if (is_success(answer.status)) return;
    if (answer.status == 401) {
      throw IntegrationError(Kind::InvalidCredentials, "WooCommerce wees de consumer key/secret af (401)");
    }
    throw IntegrationError(Kind::Provider, "WooCommerce /system_status returned " + status_text(answer.status));
  }

  SyncOutcome sync() const {
    const WebshopBookingConfig booking = config_view<WebshopBookingConfig>(context_.config);
    WebshopSyncTally tally{.cursor = context_.last_cursor};
    std::string filter;
    // An absent or empty cursor leaves the filter empty, so the first sync asks for all orders.
    // The cursor is encoded because a character such as "+" or "&" has its own meaning in a query.
    if (context_.last_cursor && !context_.last_cursor->empty()) {
      // The cursor is a UTC time, so the shop must not read it in its own time zone.
      filter = "&modified_after=" + percent_encode(*context_.last_cursor) + "&dates_are_gmt=true";
    }
    // Leaves through a break or a throw. With 250 orders, page 3 holds 50 and is the last; with
    // exactly 200, page 2 is full, so page 3 is requested and its empty array ends the loop.
    for (std::uint32_t page = 1;; ++page) {
      // Throws rather than stops, so a run cut off here is not reported as complete and returns no
      // new cursor. The check comes before the request: page 10,001 is never fetched.
      if (page > kWooCommerceMaxPages) {
        throw IntegrationError(Kind::Provider,
                               "WooCommerce /orders has more than " + std::to_string(kWooCommerceMaxPages) + " pages");
      }
      const net::Response answer =
          get("/orders?per_page=100&page=" + std::to_string(page) + "&orderby=modified&order=asc" + filter);
      if (!is_success(answer.status)) {
        throw IntegrationError(Kind::Provider, "WooCommerce /orders returned " + status_text(answer.status));
      }
      const Json body = parse_answer(answer, credentials_.secret);
      if (!body.is_array() || body.empty()) break;
      for (const Json& element : body) {
        // An element without a usable id is passed over and the rest of the page continues.
        const std::optional<WebshopOrder> order = woo_order(element);
        if (order) store_webshop_order(context_, "woocommerce", element, *order, booking, tally);
      }
      // Compares the elements received, not the orders stored, so skipped elements cannot make a
      // full page look short.
      if (body.size() < kWooCommercePageSize) break;
    }
    return tally.outcome();
  }

 private:
  net::Response get(const std::string& path_and_query) const {
    const ProviderClient client = provider_http_client(limits_, base_.is_fixed, context_.address_check);
    return provider_get(client, base_.url + path_and_query,
                        {"Authorization: " + woo_auth_header(credentials_.key, credentials_.secret)},
                        credentials_.secret);
  }

  const SyncContext& context_;
  const ProviderLimits& limits_;
  WooCredentials credentials_;
  ProviderBase base_;
};

}  // namespace

WooCredentials woo_credentials(const nlohmann::ordered_json& credentials) {
  std::string key = required_credential(credentials, "consumer_key");
  std::string secret = required_credential(credentials, "consumer_secret");
  return {std::move(key), std::move(secret)};
}

// A non-empty mock_base_url wins even when shop_url is missing. It is used exactly as given,
// without the API path added below, and is marked as not fixed.
ProviderBase woo_base_url(const nlohmann::ordered_json& config) {
  const WooConfig view = config_view<WooConfig>(config);
  if (view.mock_base_url && !view.mock_base_url->empty()) return {*view.mock_base_url, false};
  if (!view.shop_url || view.shop_url->empty()) throw IntegrationError::config("shop_url missing");
  // The key and secret travel in a Basic header: never over plain http.
  if (!starts_with_https(*view.shop_url)) throw IntegrationError::config("shop_url must begin with https://");
  std::string base = *view.shop_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return {base + "/wp-json/wc/v3", true};
}

// For key "a" and secret "b" the encoded text is "a:b", giving "Basic YTpi".
std::string woo_auth_header(std::string_view key, std::string_view secret) {
  return "Basic " + core::base64_encode(std::string(key) + ":" + std::string(secret));
}

// Only the id is required; the other members have a fallback. An element with just the id 42
// yields external_id "42", number "42" and currency "EUR".
std::optional<WebshopOrder> woo_order(const nlohmann::ordered_json& element) {
  if (!element.is_object()) return std::nullopt;
  const auto id = element.find("id");
  if (id == element.end()) return std::nullopt;
  WebshopOrder order;
  if (id->is_string()) {
    order.external_id = id->get<std::string>();
  } else if (const std::optional<std::string> number = int64_text(*id)) {
    order.external_id = *number;
  } else {
    return std::nullopt;
  }
  const auto number = element.find("number");
  order.number = number != element.end() && number->is_string() ? number->get<std::string>() : order.external_id;
  // The GMT members go first because the cursor is later sent with dates_are_gmt=true. A GMT
  // member that is present but null gives an empty text, not the shop's local time.
  order.created_at = first_present_text(element, "date_created_gmt", "date_created");
  order.modified_at = first_present_text(element, "date_modified_gmt", "date_modified");
  const auto currency = element.find("currency");
  order.currency = currency != element.end() && currency->is_string() ? currency->get<std::string>() : "EUR";
  order.total = amount_text(element, "total");
  order.total_tax = amount_text(element, "total_tax");
  order.status = text_or_empty(element, "status");
  // Checks before reading, because at() throws when the pointer leads nowhere. An order without a
  // billing object thus gets empty name parts.
  const auto text_at = [&](const char* pointer) {
    const Json::json_pointer at(pointer);
    return element.contains(at) && element.at(at).is_string() ? element.at(at).get<std::string>() : std::string();
  };
  order.customer_name = joined_name(text_at("/billing/first_name"), text_at("/billing/last_name"));
  return order;
}

std::vector<FieldSpec> WooCommerceProvider::credential_fields() const {
  // The ids must stay the member names that woo_credentials reads.
  return {with_placeholder(password_field("consumer_key", "integrations.field.consumer_key"), "ck_..."),
          with_placeholder(password_field("consumer_secret", "integrations.field.consumer_secret"), "cs_...")};
}

std::vector<FieldSpec> WooCommerceProvider::config_fields() const {
  FieldSpec shop_url = text_field("shop_url", "integrations.field.shop_url");
  shop_url.kind = FieldKind::Url;
  std::vector<FieldSpec> fields{with_placeholder(std::move(shop_url), "https://www.mijnwebwinkel.nl")};
  for (FieldSpec& field : webshop_booking_fields()) fields.push_back(std::move(field));
  return fields;
}

void WooCommerceProvider::test(const SyncContext& context) const { WooCall(context, limits_).test(); }

SyncOutcome WooCommerceProvider::sync(const SyncContext& context) const { return WooCall(context, limits_).sync(); }

}  // namespace brevanto::integrations::providers
