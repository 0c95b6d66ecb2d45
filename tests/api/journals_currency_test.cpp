// The currency group over HTTP: rates, the calculator and the currency list, and that only
// holders of admin.settings in company "default" change what every company converts with.

#include <gtest/gtest.h>

#include "journals_stack.h"

namespace brevanto::testing {
namespace {

class CurrencyRoutesTest : public JournalsStack {
 protected:
  HttpResponse write(const std::string& method, const std::string& target, const Json& body,
                     const HeaderList& headers = as("boss")) const {
    return body.is_null() ? client().send(method, target, headers) : send(method, target, body, headers);
  }
};

TEST_F(CurrencyRoutesTest, RatesAreSavedAndListed) {
  const Json rate = {{"from_currency", "USD"}, {"rate", "0.92"}, {"date", "2026-01-31"}, {"note", "ignored"}};
  EXPECT_EQ(write("POST", "/api/v1/currency/rates", rate).body, R"({"status":"saved"})");
  EXPECT_EQ(write("POST", "/api/v1/currency/rates",
                  {{"from_currency", "GBP"}, {"to_currency", "USD"}, {"rate", "1.25"}, {"date", "2026-01-01"}})
                .status,
            200);
  EXPECT_EQ(get("/api/v1/currency/rates").body,
            R"({"items":[{"id":1,"from_currency":"USD","to_currency":"EUR","rate":"0.92","date":"2026-01-31"},)"
            R"({"id":2,"from_currency":"GBP","to_currency":"USD","rate":"1.25","date":"2026-01-01"}]})");
  EXPECT_EQ(body_of(get("/api/v1/currency/rates?from=GBP"))["items"].size(), 1u);
  EXPECT_EQ(get("/api/v1/currency/rates?from=").body, R"({"items":[]})");

  const HttpResponse number = write("POST", "/api/v1/currency/rates",
                                    {{"from_currency", "USD"}, {"rate", 0.92}, {"date", "2026-01-31"}});
  EXPECT_EQ(number.status, 422);
  EXPECT_NE(number.body.find("rate: invalid type: floating point `0.92`, expected a string"), std::string::npos);
}

TEST_F(CurrencyRoutesTest, WritesNeedAdminSettingsInTheDefaultCompany) {
  const Json rate = {{"from_currency", "USD"}, {"rate", "0.92"}, {"date", "2026-01-31"}};
  struct Case {
    const char* method;
    const char* target;
    Json body;
    std::string refusal;
  };
  const std::string admin_only = "error.access_denied.admin_only";
  const Case writes[] = {
      {"POST", "/api/v1/currency/rates?company_id=acme", rate,
       "Exchange rates are installation-wide: changing them needs the right admin.settings in company \"default\""},
      {"POST", "/api/v1/currency/currencies?company_id=acme", {{"code", "XAU"}, {"name", "Goud"}}, admin_only},
      {"DELETE", "/api/v1/currency/currencies/delete?company_id=acme&code=USD", nullptr, admin_only},
      {"POST", "/api/v1/currency/currencies/toggle?company_id=acme", {{"code", "USD"}, {"active", false}}, admin_only},
  };
  for (const Case& w : writes) {
    const HttpResponse by_bookkeeper = write(w.method, w.target, w.body, as("bea"));
    EXPECT_EQ(by_bookkeeper.status, 403) << w.target;
    EXPECT_EQ(error_of(by_bookkeeper), "error.access_denied / " + w.refusal) << w.target;
    const HttpResponse by_key = write(w.method, w.target, w.body, kAcmeKey);
    EXPECT_EQ(by_key.status, 401) << w.target;
    EXPECT_EQ(error_of(by_key), "error.auth.invalid_session / error.auth.invalid_session") << w.target;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM currencies WHERE active = 1"), 20);
  EXPECT_EQ(get("/api/v1/currency/rates?company_id=acme", as("bea")).status, 200);  // reading needs a login only
  EXPECT_EQ(get("/api/v1/currency/currencies?company_id=acme", kAcmeKey).status, 200);
}

TEST_F(CurrencyRoutesTest, ConvertsWithTheStoredRates) {
  add_rate("USD", "EUR", "0.8", "2026-01-01");
  const std::pair<std::string, std::string> cases[] = {
      {"amount=100&from=USD", R"({"amount":"100","rate":"0.8","converted":"80.0"})"},
      {"amount=100&from=EUR&to=USD", R"({"amount":"100","rate":"1.25","converted":"125.00"})"},
      {"amount=0100.50&from=EUR", R"({"amount":"100.50","rate":"1","converted":"100.50"})"},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(get("/api/v1/currency/convert?" + query).body, expected);

  const HttpResponse none = get("/api/v1/currency/convert?amount=1&from=USD&date=2025-12-31");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(body_of(none)["error_params"], Json({{"entity", "Exchange rate"}, {"id", "USD -> EUR"}}));
  const HttpResponse comma = get("/api/v1/currency/convert?amount=1,50&from=USD");
  EXPECT_EQ(comma.status, 400);
  EXPECT_EQ(body_of(comma)["error"].get<std::string>().rfind("Invalid amount: ", 0), 0u);
  EXPECT_EQ(get("/api/v1/currency/convert?from=USD").body, "Failed to deserialize query string: missing field `amount`");
}

TEST_F(CurrencyRoutesTest, TheCurrencyListIsKeptByTheAdministrator) {
  EXPECT_EQ(write("POST", "/api/v1/currency/currencies", {{"code", " usd "}, {"name", "Dollar"}}).body,
            R"({"status":"saved","code":"USD"})");
  const Json list = body_of(get("/api/v1/currency/currencies"));
  ASSERT_EQ(list["items"].size(), 20u);
  EXPECT_EQ(list["items"][0], Json({{"code", "AUD"}, {"name", "Australian Dollar"}, {"symbol", "A$"}, {"decimals", 2},
                                    {"active", true}}));
  EXPECT_EQ(list["items"][19], Json({{"code", "USD"}, {"name", "Dollar"}, {"symbol", ""}, {"decimals", 2},
                                     {"active", true}}));

  const HttpResponse invalid = write("POST", "/api/v1/currency/currencies", {{"code", "USDX"}, {"name", "x"}});
  EXPECT_EQ(error_of(invalid), "error.currency.invalid_code / error.currency.invalid_code");
  const HttpResponse base = write("DELETE", "/api/v1/currency/currencies/delete?code=EUR", nullptr);
  EXPECT_EQ(error_of(base), "error.currency.cannot_delete_base / error.currency.cannot_delete_base");
  EXPECT_EQ(write("DELETE", "/api/v1/currency/currencies/delete", nullptr).status, 404);  // no code, no currency
  EXPECT_EQ(write("POST", "/api/v1/currency/currencies/toggle", {{"code", "USD"}, {"active", false}}).body,
            R"({"status":"updated","code":"USD","active":false})");
  EXPECT_EQ(write("POST", "/api/v1/currency/currencies/toggle", {{"code", "USD"}}).status, 422);
  EXPECT_EQ(count("SELECT active FROM currencies WHERE code = 'USD'"), 0);
  EXPECT_EQ(write("DELETE", "/api/v1/currency/currencies/delete?code=USD", nullptr).status, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM currencies"), 19);
}

}  // namespace
}  // namespace brevanto::testing
