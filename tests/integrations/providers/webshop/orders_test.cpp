/*
 * Exercises the webshop path from provider JSON to proposed booking, plus the addresses and paging
 * tokens used to reach the shops and CRMs. Small helpers build orders and account settings,
 * flatten booking lines to text, and turn a thrown configuration error into its detail, so most
 * tests are tables of input and expected text. The address tests depend on
 * BREVANTO_ALLOW_MOCK_PROVIDER_URLS, which is shared by the whole process, so both leave it unset
 * when they finish.
 */
#include "integrations/providers/webshop/orders.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "integrations/providers/hubspot/provider.h"
#include "integrations/providers/pipedrive/provider.h"
#include "integrations/providers/shopify/provider.h"
#include "integrations/providers/woocommerce/provider.h"

namespace brevanto::integrations::providers {
namespace {

using Json = nlohmann::ordered_json;
using core::Decimal;

// Amounts go in as text so that Decimal::parse keeps their scale: "121.00" must come out of the
// booking as "121.00". The modification time and currency are not set here.
WebshopOrder order_of(const std::string& created_at, const std::string& total, const std::string& tax) {
  WebshopOrder order;
  order.external_id = "450789469";
  order.number = "#1001";
  order.created_at = created_at;
  order.status = "paid";
  order.customer_name = "Jan de Vries";
  order.total = Decimal::parse(total);
  order.total_tax = Decimal::parse(tax);
  return order;
}

// nullopt means the account is not configured. All three parameters have the same type, so the
// order bank, revenue, VAT has to be kept at each call.
WebshopBookingConfig accounts(std::optional<std::string> bank, std::optional<std::string> revenue,
                              std::optional<std::string> vat) {
  WebshopBookingConfig config;
  config.bank_webshop_account_id = std::move(bank);
  config.default_revenue_account_id = std::move(revenue);
  config.vat_account_id = std::move(vat);
  return config;
}

// "account debit credit" per line.
std::vector<std::string> order_lines_of(const SuggestedBooking& booking) {
  std::vector<std::string> out;
  for (const SuggestedLine& l : booking.lines) {
    // The description is appended after the two amounts, so a changed line text fails the
    // comparison just as a changed amount does.
    out.push_back(l.account_id + " " + l.debit.to_string() + " " + l.credit.to_string() + " " + l.description);
  }
  return out;
}

TEST(WebshopOrders, PaidStatuses) {
  // Case is ignored but spaces are not trimmed: "PAID" counts as paid, " paid" does not.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"PAID", true},   {"Completed", true}, {"processing", true}, {"fulfilled", true}, {" paid", false},
      {"paid ", false}, {"pending", false},  {"", false},          {"refunded", false}};
  for (const auto& [status, paid] : cases) EXPECT_EQ(is_paid_order_status(status), paid) << status;
}

TEST(WebshopOrders, TheBookingOfAPaidOrder) {
  const WebshopBookingConfig all = accounts("1100", "8000", "1500");
  // The order total includes tax. The bank is debited 121.00, revenue is credited 121.00 - 21.00 =
  // 100.00 and VAT 21.00, so debit and credit balance.
  const SuggestedBooking full = build_webshop_booking(order_of("2024-07-15T10:22:03+02:00", "121.00", "21.00"), all);
  EXPECT_EQ(full.date, "2024-07-15");
  EXPECT_EQ(full.description, "Webshop order #1001 \u2014 Jan de Vries");
  EXPECT_EQ(order_lines_of(full), (std::vector<std::string>{"1100 121.00 0 Order #1001", "8000 0 100.00 Omzet order #1001",
                                                      "1500 0 21.00 BTW order #1001"}));
  EXPECT_TRUE(full.issues.empty());

  // With zero tax there is no VAT line, and the absent VAT account is not reported as an issue
  // either.
  WebshopOrder untaxed = order_of("2024-07-15", "50.00", "0");
  untaxed.customer_name.reset();
  const SuggestedBooking two = build_webshop_booking(untaxed, accounts("1100", "8000", std::nullopt));
  EXPECT_EQ(two.date, "2024-07-15");
  EXPECT_EQ(two.description, "Webshop order #1001 \u2014 Onbekende klant");
  EXPECT_EQ(order_lines_of(two), (std::vector<std::string>{"1100 50.00 0 Order #1001", "8000 0 50.00 Omzet order #1001"}));
  EXPECT_TRUE(two.issues.empty());

  struct Case {
    WebshopBookingConfig config;
    std::string issue;
  };
  // Only the first missing account is reported. The first row lacks all three yet expects just the
  // bank issue, and the last row is an issue only because the order carries 21.00 of tax.
  const std::vector<Case> missing = {
      {accounts(std::nullopt, std::nullopt, std::nullopt), "integrations.draft.issue.bank_webshop_missing"},
      {accounts("1100", std::nullopt, "1500"), "integrations.draft.issue.revenue_missing"},
      {accounts("1100", "8000", std::nullopt), "integrations.draft.issue.vat_account_missing"},
  };
  for (const Case& c : missing) {
    const SuggestedBooking b = build_webshop_booking(order_of("2024-07-15T10:22:03Z", "121.00", "21.00"), c.config);
    // An incomplete configuration gives no lines at all, never a partial booking.
    EXPECT_TRUE(b.lines.empty()) << c.issue;
    EXPECT_EQ(b.issues, std::vector<std::string>{c.issue});
  }
}

TEST(WebshopOrders, TheBookingDate) {
  // The date is the first ten bytes of the creation time, without checking that they form a date.
  // "15-7-2024" has nine bytes and stays whole. Where a cut at ten would split a character, the
  // text is also left whole.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2024-07-15T10:22:03Z", "2024-07-15"},   {"2024-07-15", "2024-07-15"}, {"15-7-2024", "15-7-2024"}, {"", ""},
      {"2024-07-1\u00e9x", "2024-07-1\u00e9x"},  // byte 10 lies inside the é
  };
  for (const auto& [created, date] : cases) {
    // The empty configuration has no accounts, yet the date is still filled in.
    EXPECT_EQ(build_webshop_booking(order_of(created, "1", "0"), {}).date, date) << created;
  }
}

TEST(WebshopOrders, TheNewerTime) {
  // Offsets are taken into account: 11:00+02:00 is 09:00 UTC, so 10:00+00:00 is later although its
  // text sorts first.
  EXPECT_TRUE(is_later_time("2024-07-15T10:00:00+00:00", "2024-07-15T11:00:00+02:00"));
  EXPECT_FALSE(is_later_time("2024-07-15T11:00:00+02:00", "2024-07-15T10:00:00+00:00"));
  EXPECT_TRUE(is_later_time("2024-07-15T08:00:01", "2024-07-15T08:00:00"));  // offset-less UTC: by bytes
}

// Runs f, which must throw IntegrationError Config; gives its detail.
template <class F>
std::string config_error(F f) {
  // Only IntegrationError is caught here; any other exception leaves the helper and fails the
  // test. A wrong kind is recorded as a failure, but the detail is still returned for the caller
  // to compare.
  try {
    f();
  } catch (const IntegrationError& e) {
    EXPECT_EQ(e.kind(), IntegrationError::Kind::Config) << e.what();
    return e.detail();
  }
  ADD_FAILURE() << "no error";
  return "";
}

TEST(ProviderAddresses, HostsAndDomainsThatCannotLeadElsewhere) {
  ::unsetenv("BREVANTO_ALLOW_MOCK_PROVIDER_URLS");
  const std::string shop_base = "https://shop.myshopify.com/admin/api/2024-07";
  // The second member selects the check: an empty text expects the host name refusal, "missing"
  // expects some configuration error with a detail, and anything else is the exact base URL.
  // Scheme prefixes, even a doubled one, and trailing slashes are dropped and https is always put
  // in front. A port is refused.
  const std::vector<std::pair<std::string, std::string>> shops = {
      {"https://shop.myshopify.com/", shop_base},
      {"shop.myshopify.com", shop_base},
      {"http://http://shop.myshopify.com//", shop_base},
      {"http://shop.example.nl", "https://shop.example.nl/admin/api/2024-07"},
      {"evil.com/x?", ""},
      {"a b", ""},
      {"shop.example.nl:8443", ""},
      {"https://", "missing"},
      {"", "missing"},
  };
  for (const auto& [domain, base] : shops) {
    const Json config = {{"shop_domain", domain}, {"mock_base_url", "http://127.0.0.1:9"}};  // not allowed here
    if (base.empty()) {
      EXPECT_EQ(config_error([&] { shopify_base_url(config); }), "shop_domain is not a host name") << domain;
    } else if (base == "missing") {
      EXPECT_NE(config_error([&] { shopify_base_url(config); }), "") << domain;
    } else {
      EXPECT_EQ(shopify_base_url(config).url, base) << domain;
      // A base built from the shop's domain is marked fixed; the mock address in the next test is
      // not.
      EXPECT_TRUE(shopify_base_url(config).is_fixed);
    }
  }
  EXPECT_EQ(config_error([&] { shopify_base_url(Json::object()); }), "shop_domain missing");

  // Unlike the Shopify domain, shop_url keeps its path and the spelling of its scheme. Only
  // trailing slashes go before the API path is added.
  EXPECT_EQ(woo_base_url(Json{{"shop_url", "https://shop.example.nl//"}}).url, "https://shop.example.nl/wp-json/wc/v3");
  EXPECT_EQ(woo_base_url(Json{{"shop_url", "HTTPS://shop.example.nl/winkel"}}).url,
            "HTTPS://shop.example.nl/winkel/wp-json/wc/v3");
  // Plain http is refused here, not raised to https as it is for Shopify.
  for (const char* url : {"http://shop.example.nl", "shop.example.nl", "ftp://shop.example.nl"}) {
    EXPECT_EQ(config_error([&] { woo_base_url(Json{{"shop_url", url}}); }), "shop_url must begin with https://") << url;
  }
  EXPECT_EQ(config_error([&] { woo_base_url(Json{{"shop_url", ""}}); }), "shop_url missing");

  const Json token = {{"api_token", "tok"}};
  // The configured value becomes one label in front of .pipedrive.com, so dots, slashes, colons,
  // spaces and a leading hyphen are refused.
  EXPECT_EQ(pipedrive_settings(Json{{"company_domain", "acme-nl"}}, token).base.url,
            "https://acme-nl.pipedrive.com/api/v1");
  for (const char* domain : {"evil.com/x?", "a b", " acme", "acme.evil.com", "-acme", "acme:443"}) {
    EXPECT_EQ(config_error([&] {
                pipedrive_settings(Json{{"company_domain", domain}}, token);
              }),
              "company_domain is not a domain label")
        << domain;
  }
  // A value that is not text counts as missing; the number 7 is not converted to "7".
  EXPECT_EQ(config_error([&] { pipedrive_settings(Json{{"company_domain", 7}}, token); }), "company_domain missing");
}

TEST(ProviderAddresses, AStandInAddressOnlyWhereTheInstallationAllowsIt) {
  const Json shop = {{"mock_base_url", "http://127.0.0.1:9/shop"}};
  const Json crm = {{"mock_base_url", ""}, {"company_domain", "acme"}};
  ::unsetenv("BREVANTO_ALLOW_MOCK_PROVIDER_URLS");
  // This configuration has only the mock address, so the complaint about shop_domain proves that
  // the address was ignored.
  EXPECT_EQ(config_error([&] { shopify_base_url(shop); }), "shop_domain missing");
  EXPECT_EQ(hubspot_base_url(crm).url, "https://api.hubapi.com");
  EXPECT_EQ(pipedrive_settings(crm, Json{{"api_token", "t"}}).base.url, "https://acme.pipedrive.com/api/v1");
  ::setenv("BREVANTO_ALLOW_MOCK_PROVIDER_URLS", "1", 1);
  // The mock address is used exactly as written, with no API path added.
  EXPECT_EQ(shopify_base_url(shop).url, "http://127.0.0.1:9/shop");
  EXPECT_EQ(woo_base_url(shop).url, "http://127.0.0.1:9/shop");
  EXPECT_FALSE(woo_base_url(shop).is_fixed);
  EXPECT_EQ(hubspot_base_url(crm).url, "");  // any text replaces, the empty one too
  EXPECT_EQ(pipedrive_settings(crm, Json{{"api_token", "t"}}).base.url, "");
  ::unsetenv("BREVANTO_ALLOW_MOCK_PROVIDER_URLS");
}

TEST(ShopifyPaging, TheNextPageOfALinkHeader) {
  // The token comes from the link marked rel="next", wherever page_info stands in its query: the
  // second header holds p1 for the previous page and p3 for the next, and gives p3. No next link,
  // no page_info, or angle brackets the wrong way round all give no token.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"(<https://s/admin/api/2024-07/orders.json?limit=100&page_info=abc>; rel="next")", "abc"},
      {R"(<https://s/o.json?page_info=p1&limit=100>; rel="previous", <https://s/o.json?limit=100&page_info=p3>; rel="next")",
       "p3"},
      {R"(<https://s/o.json?page_info=p1>; rel="previous")", std::nullopt},
      {R"(<https://s/o.json?limit=100>; rel="next")", std::nullopt},
      {R"(>https://s/o.json?page_info=x<; rel="next")", std::nullopt},
      {R"(<https://s/o.json>; rel="next")", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [link, token] : cases) EXPECT_EQ(shopify_next_page_info(link), token) << link;
}

TEST(WebshopOrders, OrdersAsTheShopsSendThem) {
  // The tax is a JSON number on purpose, and both customer names are blank, so this one order
  // covers several fallbacks.
  const Json shopify = Json::parse(R"({"id":450789469,"order_number":1001,"created_at":"2024-07-15T10:22:03+02:00",
      "updated_at":"2024-07-16T09:00:00+02:00","total_price":"121.00","total_tax":21,"financial_status":"paid",
      "customer":{"first_name":"","last_name":" "}})");
  const std::optional<WebshopOrder> s = shopify_order(shopify);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->external_id, "450789469");
  EXPECT_EQ(s->number, "#1001");
  EXPECT_EQ(s->modified_at, "2024-07-16T09:00:00+02:00");
  // The order names no currency, so EUR is filled in.
  EXPECT_EQ(s->currency, "EUR");
  EXPECT_EQ(s->total, Decimal::parse("121.00"));
  EXPECT_EQ(s->total_tax, Decimal{});  // a number is no amount text
  EXPECT_EQ(s->customer_name, std::nullopt);
  // A Shopify id must be a whole number within range: a fraction, a text, 2^64 - 1 and an absent
  // id each yield no order.
  for (const char* id : {R"({"id":1.5})", R"({"id":"450789469"})", R"({"id":18446744073709551615})", "{}"}) {
    EXPECT_FALSE(shopify_order(Json::parse(id))) << id;
  }

  // WooCommerce ids may be text, as "A-17" shows. date_created_gmt is present but null, and
  // date_created is not used in its place.
  const Json woo = Json::parse(R"({"id":"A-17","date_created_gmt":null,"date_created":"2024-07-15T10:22:03",
      "date_modified_gmt":"2024-07-15T09:00:00","status":"processing","total":"60.50","currency":"USD",
      "billing":{"first_name":"Jan","last_name":""}})");
  const std::optional<WebshopOrder> w = woo_order(woo);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->external_id, "A-17");
  // The order has no number of its own, so the id serves as the number, without the # that Shopify
  // orders get.
  EXPECT_EQ(w->number, "A-17");
  EXPECT_EQ(w->created_at, "");  // the present member wins
  EXPECT_EQ(w->modified_at, "2024-07-15T09:00:00");
  EXPECT_EQ(w->currency, "USD");
  // The empty last name leaves no trailing space.
  EXPECT_EQ(w->customer_name, "Jan");
  EXPECT_FALSE(woo_order(Json::parse(R"({"id":true})")));
  // Key and secret are joined with a colon and Base64-encoded, as HTTP Basic authentication
  // requires. A colon inside the key is passed on unchanged.
  EXPECT_EQ(woo_auth_header("ck_a:b", "cs_c"), "Basic Y2tfYTpiOmNzX2M=");
}

}  // namespace
}  // namespace brevanto::integrations::providers
