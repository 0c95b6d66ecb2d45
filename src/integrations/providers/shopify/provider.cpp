/*
 * Reads a shop's orders from the Shopify admin API and stores them as webshop orders, or checks
 * the token with one request for the shop. Each test or sync makes its own ShopifyCall, which
 * resolves the token and the base address once and sends every request with the token in a header.
 * A sync starts at the cursor of the last run and follows the "next" links of the answers. One
 * tally goes along with each stored order and gives the outcome at the end.
 */
#include "integrations/providers/shopify/provider.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "integrations/catalog.h"
#include "integrations/providers/json_fields.h"

namespace brevanto::integrations::providers {
namespace {

using Json = nlohmann::ordered_json;
using Kind = IntegrationError::Kind;

// A bound on one sync's pages (100 orders each); a shop that keeps linking on is cut off.
constexpr int kShopifyMaxPages = 10'000;

// Unlike isalnum, these ranges do not depend on the locale, so a letter outside ASCII is refused.
bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Visible ASCII and tabs only; anything else is no usable header.
bool is_plain_header(std::string_view value) {
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 32 || b > 126)) return false;
  }
  return true;
}

std::string strip_prefixes(std::string text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.erase(0, prefix.size());
  return text;
}

class ShopifyCall {
 public:
  // The base address is resolved here, so a bad shop_domain throws before any request is sent. The
  // context and the limits are references: the object may live only as long as the call that made
  // it.
  ShopifyCall(const SyncContext& context, const ProviderLimits& limits)
      : context_(context),
        limits_(limits),
        token_(required_credential(context.credentials, "access_token")),
        base_(shopify_base_url(context.config)) {}

  void test() const {
    const net::Response answer = get("/shop.json");
    if (is_success(answer.status)) return;
    // Only 401 counts as a refused token. Any other failure, a 403 or a 500 for example, is a
    // Provider error that names the status.
    if (answer.status == 401)
      throw IntegrationError(Kind::InvalidCredentials, "Shopify wees het access-token af (401)");
    throw IntegrationError(Kind::Provider, "Shopify /shop.json returned " + status_text(answer.status));
  }

  SyncOutcome sync() const {
    const WebshopBookingConfig booking = config_view<WebshopBookingConfig>(context_.config);
    // The tally begins with the old cursor, so a run that stores no order still has one to hand
    // on.
    WebshopSyncTally tally{.cursor = context_.last_cursor};
    // Shopify lists only open orders unless status=any is given. The sort is on updated_at, the
    // same field the cursor filters on, so the oldest changes are stored first.
    std::string path_and_query = "/orders.json?limit=100&status=any&order=updated_at%20asc";
    // Without a cursor, or with an empty one, no lower bound is sent and the sync starts at the
    // shop's oldest change.
    if (context_.last_cursor && !context_.last_cursor->empty()) {
      path_and_query += "&updated_at_min=" + percent_encode(*context_.last_cursor);
    }
    std::set<std::string> tokens_used;
    for (int page = 0;; ++page) {
      // Checked before the request: pages 0 to 9,999 are read, and a link to one more throws.
      if (page == kShopifyMaxPages) {
        throw IntegrationError(Kind::Provider,
                               "Shopify /orders.json linked more than " + std::to_string(kShopifyMaxPages) + " pages");
      }
      const net::Response answer = get(path_and_query);
      // Throwing drops the tally, so the run hands back no new cursor even when earlier pages were
      // already stored.
      if (!is_success(answer.status)) {
        throw IntegrationError(Kind::Provider, "Shopify /orders.json returned " + status_text(answer.status));
      }
      std::optional<std::string> link = answer.header("link");
      // An unusable link header counts as none: the orders of this page are still stored, and the
      // sync ends after them.
      if (link && !is_plain_header(*link)) link.reset();
      const Json body = parse_answer(answer, token_);
      const auto orders = body.is_object() ? body.find("orders") : body.end();
      // A body that is no object, or has no orders array, ends the sync in the same way as an
      // empty page.
      if (orders == body.end() || !orders->is_array() || orders->empty()) break;
      for (const Json& element : *orders) {
        const std::optional<WebshopOrder> order = shopify_order(element);
        // An element that gives no order is passed over without touching the tally. The raw
        // element goes along with the order read from it.
        if (order) store_webshop_order(context_, "shopify", element, *order, booking, tally);
      }
      const std::optional<std::string> next = link ? shopify_next_page_info(*link) : std::nullopt;
      if (!next) break;
      // A shop that links back to a page already read would keep the sync going round.
      if (!tokens_used.insert(*next).second) {
        throw IntegrationError(Kind::Provider, "Shopify /orders.json linked a page that was already read");
      }
      // Shopify does not accept the other filters next to page_info, which already stands for
      // them, so only the limit is repeated.
      path_and_query = "/orders.json?limit=100&page_info=" + percent_encode(*next);
    }
    return tally.outcome();
  }

 private:
  net::Response get(const std::string& path_and_query) const {
    // The flag tells the client whether the address was built from a checked host name or taken
    // whole from mock_base_url.
    const ProviderClient client = provider_http_client(limits_, base_.is_fixed, context_.address_check);
    return provider_get(client, base_.url + path_and_query, {"X-Shopify-Access-Token: " + token_}, token_);
  }

  const SyncContext& context_;
  const ProviderLimits& limits_;
  std::string token_;
  ProviderBase base_;
};

}  // namespace

ProviderBase shopify_base_url(const nlohmann::ordered_json& config) {
  const ShopifyConfig view = config_view<ShopifyConfig>(config);
  // A non-empty mock_base_url replaces the whole address, so shop_domain is not looked at and may
  // be missing.
  if (view.mock_base_url && !view.mock_base_url->empty()) return {*view.mock_base_url, false};
  if (!view.shop_domain || view.shop_domain->empty()) throw IntegrationError::config("shop_domain missing");
  std::string host = strip_prefixes(strip_prefixes(*view.shop_domain, "https://"), "http://");
  while (!host.empty() && host.back() == '/') host.pop_back();
  // The token goes to this host: no path, port, user or query may ride along.
  if (host.empty() || !std::all_of(host.begin(), host.end(), is_host_char)) {
    throw IntegrationError::config("shop_domain is not a host name");
  }
  return {"https://" + host + "/admin/api/" + std::string(kShopifyApiVersion), true};
}

// Returns the page_info of the first part marked rel="next" that has one. From a part such as
// <...?limit=100&page_info=abc>; rel="next" it takes the text after the question mark, passes over
// limit=100 and returns "abc". A next part without angle brackets or without a query ends the
// search with nothing.
std::optional<std::string> shopify_next_page_info(std::string_view link) {
  std::size_t start = 0;
  while (start <= link.size()) {
    const std::size_t comma = link.find(',', start);
    const std::string_view part =
        link.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // One past the size ends the loop after the last part; the size itself would still satisfy the
    // condition and keep it going.
    start = comma == std::string_view::npos ? link.size() + 1 : comma + 1;
    if (part.find("rel=\"next\"") == std::string_view::npos) continue;
    const std::size_t open = part.find('<');
    const std::size_t close = part.find('>');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open) return std::nullopt;
    const std::string_view url = part.substr(open + 1, close - open - 1);
    const std::size_t question = url.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = url.substr(question + 1);
    while (true) {
      const std::size_t amp = query.find('&');
      const std::string_view piece = query.substr(0, amp);
      // 10 is the length of "page_info=". The test is on the start of a piece, so a parameter
      // whose name merely ends in page_info does not match.
      if (piece.starts_with("page_info=")) return std::string(piece.substr(10));
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
  }
  return std::nullopt;
}

// Only the id is indispensable, because it identifies the order; without a 64-bit integer there
// the element gives nothing.
std::optional<WebshopOrder> shopify_order(const nlohmann::ordered_json& element) {
  if (!element.is_object()) return std::nullopt;
  const auto id = element.find("id");
  if (id == element.end()) return std::nullopt;
  const std::optional<std::string> external_id = int64_text(*id);
  if (!external_id) return std::nullopt;
  WebshopOrder order;
  order.external_id = *external_id;
  const auto name = element.find("name");
  const auto order_number = element.find("order_number");
  // The number falls back in steps: the name if it is a text, else an order_number of 1001 written
  // as "#1001", else the id.
  if (name != element.end() && name->is_string()) {
    order.number = name->get<std::string>();
  } else if (const auto number = order_number != element.end() ? int64_text(*order_number) : std::nullopt) {
    order.number = "#" + *number;
  } else {
    order.number = order.external_id;
  }
  order.created_at = text_or_empty(element, "created_at");
  order.modified_at = text_or_empty(element, "updated_at");
  const auto currency = element.find("currency");
  // A currency that is missing or no text counts as euro.
  order.currency = currency != element.end() && currency->is_string() ? currency->get<std::string>() : "EUR";
  order.total = amount_text(element, "total_price");
  order.total_tax = amount_text(element, "total_tax");
  order.status = text_or_empty(element, "financial_status");
  const auto customer = element.find("customer");
  if (customer != element.end()) {
    order.customer_name = joined_name(text_or_empty(*customer, "first_name"), text_or_empty(*customer, "last_name"));
  }
  return order;
}

std::vector<FieldSpec> ShopifyProvider::credential_fields() const {
  return {with_placeholder(password_field("access_token", "integrations.field.access_token"), "shpat_...")};
}

std::vector<FieldSpec> ShopifyProvider::config_fields() const {
  std::vector<FieldSpec> fields{with_placeholder(
      with_help(text_field("shop_domain", "integrations.field.shop_domain"), "integrations.help.shopify_shop_domain"),
      "mijnwinkel.myshopify.com")};
  // The vector returned by webshop_booking_fields lives until the loop ends, so its elements can
  // be moved out instead of copied.
  for (FieldSpec& field : webshop_booking_fields()) fields.push_back(std::move(field));
  return fields;
}

// Each call builds a new ShopifyCall, so a changed token or shop_domain takes effect at once; the
// provider itself keeps only the limits.
void ShopifyProvider::test(const SyncContext& context) const { ShopifyCall(context, limits_).test(); }

SyncOutcome ShopifyProvider::sync(const SyncContext& context) const { return ShopifyCall(context, limits_).sync(); }

}  // namespace brevanto::integrations::providers
