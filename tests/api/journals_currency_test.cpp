// The currency group over HTTP: rates, the calculator and the currency list, and that only
// holders of admin.settings in company "default" change what every company converts with.

#include <gtest/gtest.h>

#include "journals_stack.h"

namespace brevanto::testing {
namespace {

// Sends rate, currency and conversion requests through the API and checks each outcome twice over,
// in the reply and, for writes, often in the tables behind it. Changes go through write(), as
// "boss" unless a test passes other headers, while reads use the inherited get(). Tests that need
// a rate the route would refuse, or just a rate to start from, store it with add_rate first.
// GoogleTest builds a new fixture object for each test, so a test has to set up its own rates and
// accounts.
class CurrencyRoutesTest : public JournalsStack {
 protected:
  // A null body means the request is sent without one, which is how the DELETE cases pass nullptr;
  // anything else goes out as JSON.
  HttpResponse write(const std::string& method, const std::string& target, const Json& body,
                     const HeaderList& headers = as("boss")) const {
    return body.is_null() ? client().send(method, target, headers) : send(method, target, body, headers);
  }
};

TEST_F(CurrencyRoutesTest, RatesAreSavedAndListed) {
  // Without to_currency the rate is saved towards EUR, and the extra "note" is dropped rather than
  // refused, as the listing below shows.
  const Json rate = {{"from_currency", "USD"}, {"rate", "0.92"}, {"date", "2026-01-31"}, {"note", "ignored"}};
  EXPECT_EQ(write("POST", "/api/v1/currency/rates", rate).body, R"({"status":"saved"})");
  EXPECT_EQ(write("POST", "/api/v1/currency/rates",
                  {{"from_currency", "GBP"}, {"to_currency", "USD"}, {"rate", "1.25"}, {"date", "2026-01-01"}})
                .status,
            200);
  // Comparing the raw text also pins the ids, the order of the keys and the rates as strings with
  // the decimals they were sent with.
  EXPECT_EQ(get("/api/v1/currency/rates").body,
            R"({"items":[{"id":1,"from_currency":"USD","to_currency":"EUR","rate":"0.92","date":"2026-01-31"},)"
            R"({"id":2,"from_currency":"GBP","to_currency":"USD","rate":"1.25","date":"2026-01-01"}]})");
  EXPECT_EQ(body_of(get("/api/v1/currency/rates?from=GBP"))["items"].size(), 1u);
  // An empty from is still a filter and matches no rate; it does not mean the same as leaving the
  // parameter out.
  EXPECT_EQ(get("/api/v1/currency/rates?from=").body, R"({"items":[]})");

  // A JSON number is refused even when its value is fine, so a rate reaches the server only as
  // decimal text.
  const HttpResponse number = write("POST", "/api/v1/currency/rates",
                                    {{"from_currency", "USD"}, {"rate", 0.92}, {"date", "2026-01-31"}});
  EXPECT_EQ(number.status, 422);
  EXPECT_NE(number.body.find("rate: invalid type: floating point `0.92`, expected a string"), std::string::npos);
}

// A rate is kept only when it values both ways and its date orders as text among the others.
TEST_F(CurrencyRoutesTest, RatesThatValueNothingBackOrFallOutsideFourDigitYearsAreRefused) {
  struct Case {
    const char* rate;
    const char* date;
    const char* refusal;  // the error key, naming field; nullptr: saved
    const char* field = "rate";
  };
  // The reverse of a rate is held to eight decimals: 1 / 200000000 is exactly half of the last
  // place and goes to the even 0, while 1 / 199999999 lies just above half and becomes 0.00000001.
  // A five-digit year would break ordering by text, since "10000-01-01" sorts before "2025-01-01".
  // The saved cases use four different dates, so each can add a row of its own.
  const Case cases[] = {
      {"300000000", "2025-01-01", "error.currency.rate_too_large"},  // 1 / rate is 0.00000000
      {"200000000", "2025-01-01", "error.currency.rate_too_large"},  // 0.000000005, to the even 0
      {"199999999", "2025-01-01", nullptr},                          // 0.00000001
      {"0.0000000001", "2025-01-02", nullptr},
      {"1.2", "+10000-01-01", "error.date.invalid", "date"},
      {"1.2", "-0001-01-01", "error.date.invalid", "date"},
      {"1.2", "10000-01-01", "error.date.invalid", "date"},
      {"1.2", "9999-12-31", "error.date.out_of_range", "date"},
      {"1.2", "0000-01-01", "error.date.out_of_range", "date"},
      {"1.2", "2199-12-31", nullptr},
      {"1.2", "1900-01-01", nullptr},
  };
  // Counts the rows that should exist so far; checking it after every case shows at once which
  // refused rate left a row behind.
  std::int64_t saved = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rate) + " " + c.date);
    const HttpResponse reply = write("POST", "/api/v1/currency/rates",
                                     {{"from_currency", "EUR"}, {"to_currency", "XQA"}, {"rate", c.rate}, {"date", c.date}});
    if (c.refusal == nullptr) {
      EXPECT_EQ(reply.status, 200) << reply.body;
      ++saved;
    } else {
      EXPECT_EQ(reply.status, 422) << reply.body;
      EXPECT_EQ(body_of(reply).value("error_key", ""), c.refusal);
      EXPECT_EQ(body_of(reply)["error_params"].value("field", ""), c.field);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates"), saved);
  }
}

// A booking whose conversion comes to nothing is refused naming currency and date, whether the
// rate that does it was written before such rates were refused or comes with the booking.
TEST_F(CurrencyRoutesTest, ABookingThatConvertsToNothingIsRefusedNamingCurrencyAndDate) {
  add_accounts({"1300", "8000"});
  // Builds a balanced two-line booking in XQA. With nullopt the exchange_rate key is absent, so
  // the conversion has to find a stored rate.
  const auto in_xqa = [](const std::string& amount, std::optional<std::string> rate) {
    Json body = booking("2025-03-01", {{"1300", "Debit", amount}, {"8000", "Credit", amount}});
    body["currency"] = "XQA";
    if (rate) body["exchange_rate"] = *rate;
    return body;
  };
  add_rate("EUR", "XQA", "300000000", "2025-01-01");  // its reverse rounds to zero
  // At the exact reverse rate this amount would be 10 euros, 3000000000 / 300000000, so the
  // refusal comes from the reverse rate rounding to zero and not from a small amount. It is
  // answered as if there were no rate at all.
  const HttpResponse reverse = book(in_xqa("3000000000.00", std::nullopt), "force=true");
  EXPECT_EQ(reverse.status, 400) << reverse.body;
  EXPECT_EQ(body_of(reverse).value("error_key", ""), "error.currency.rate_not_found");
  EXPECT_EQ(body_of(reverse)["error_params"], Json::parse(R"({"currency":"XQA","date":"2025-03-01"})"));

  // Here the rate comes with the booking: 1.00 * 0.000000001 is far below a cent, so both lines
  // convert to 0.00. The error key and status differ from the stored-rate case, but the parameters
  // are the same.
  const HttpResponse sent = book(in_xqa("1.00", "0.000000001"), "force=true");
  EXPECT_EQ(sent.status, 422) << sent.body;
  EXPECT_EQ(body_of(sent).value("error_key", ""), "error.currency.converts_to_zero");
  EXPECT_EQ(body_of(sent)["error_params"], Json::parse(R"({"currency":"XQA","date":"2025-03-01"})"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);

  // A cent that rounds away on one line is no conversion to nothing.
  Json halves = booking("2025-03-01", {{"1300", "Debit", "0.01"}, {"1300", "Debit", "0.01"}, {"8000", "Credit", "0.02"}});
  halves["currency"] = "XQA";
  // Each debit becomes 0.005, half a cent, while the credit becomes 0.01. Rounding may take a
  // debit line to zero, but the booking as a whole still has a value and is accepted.
  halves["exchange_rate"] = "0.5";
  EXPECT_EQ(book(halves, "force=true").status, 200);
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
  // Every target names acme, so these requests show that the right is looked up in "default" and
  // not in the company of the request. Only the rates route explains itself in a sentence; the
  // others answer with a key.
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
    // An API key is turned away earlier than a user without the right: it is no session, so the
    // answer is 401 and not 403.
    const HttpResponse by_key = write(w.method, w.target, w.body, kAcmeKey);
    EXPECT_EQ(by_key.status, 401) << w.target;
    EXPECT_EQ(error_of(by_key), "error.auth.invalid_session / error.auth.invalid_session") << w.target;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates"), 0);
  // Deleting USD or switching it off would each have taken one from this count.
  EXPECT_EQ(count("SELECT COUNT(*) FROM currencies WHERE active = 1"), 20);
  EXPECT_EQ(get("/api/v1/currency/rates?company_id=acme", as("bea")).status, 200);  // reading needs a login only
  EXPECT_EQ(get("/api/v1/currency/currencies?company_id=acme", kAcmeKey).status, 200);
}

TEST_F(CurrencyRoutesTest, ConvertsWithTheStoredRates) {
  add_rate("USD", "EUR", "0.8", "2026-01-01");
  // The product keeps the decimals of both factors, so 100 * 0.8 gives 80.0. The second case uses
  // the stored rate backwards, 1 / 0.8 = 1.25, and a conversion to the same currency needs no
  // stored rate. A missing to means EUR.
  const std::pair<std::string, std::string> cases[] = {
      {"amount=100&from=USD", R"({"amount":"100","rate":"0.8","converted":"80.0"})"},
      {"amount=100&from=EUR&to=USD", R"({"amount":"100","rate":"1.25","converted":"125.00"})"},
      {"amount=0100.50&from=EUR", R"({"amount":"100.50","rate":"1","converted":"100.50"})"},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(get("/api/v1/currency/convert?" + query).body, expected);

  // The only rate is dated 2026-01-01, and a rate is not used for a day before its own date.
  const HttpResponse none = get("/api/v1/currency/convert?amount=1&from=USD&date=2025-12-31");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(body_of(none)["error_params"], Json({{"entity", "Exchange rate"}, {"id", "USD -> EUR"}}));
  const HttpResponse comma = get("/api/v1/currency/convert?amount=1,50&from=USD");
  EXPECT_EQ(comma.status, 400);
  // rfind with position 0 finds the text only at the very start, so this tests the prefix and
  // leaves the rest of the message free.
  EXPECT_EQ(body_of(comma)["error"].get<std::string>().rfind("Invalid amount: ", 0), 0u);
  // A missing parameter fails while the query is being read, so the reply is plain text and not a
  // JSON error.
  EXPECT_EQ(get("/api/v1/currency/convert?from=USD").body, "Failed to deserialize query string: missing field `amount`");
}

TEST_F(CurrencyRoutesTest, TheCurrencyListIsKeptByTheAdministrator) {
  // The code is trimmed and put in capitals before it is looked up, so this renames the existing
  // USD; the list below still has 20 entries.
  EXPECT_EQ(write("POST", "/api/v1/currency/currencies", {{"code", " usd "}, {"name", "Dollar"}}).body,
            R"({"status":"saved","code":"USD"})");
  const Json list = body_of(get("/api/v1/currency/currencies"));
  ASSERT_EQ(list["items"].size(), 20u);
  EXPECT_EQ(list["items"][0], Json({{"code", "AUD"}, {"name", "Australian Dollar"}, {"symbol", "A$"}, {"decimals", 2},
                                    {"active", true}}));
  // The list is ordered by code, which puts USD last. The request gave no symbol or decimals, and
  // they read back as empty and 2.
  EXPECT_EQ(list["items"][19], Json({{"code", "USD"}, {"name", "Dollar"}, {"symbol", ""}, {"decimals", 2},
                                     {"active", true}}));

  const HttpResponse invalid = write("POST", "/api/v1/currency/currencies", {{"code", "USDX"}, {"name", "x"}});
  EXPECT_EQ(error_of(invalid), "error.currency.invalid_code / error.currency.invalid_code");
  const HttpResponse base = write("DELETE", "/api/v1/currency/currencies/delete?code=EUR", nullptr);
  EXPECT_EQ(error_of(base), "error.currency.cannot_delete_base / error.currency.cannot_delete_base");
  EXPECT_EQ(write("DELETE", "/api/v1/currency/currencies/delete", nullptr).status, 404);  // no code, no currency
  EXPECT_EQ(write("POST", "/api/v1/currency/currencies/toggle", {{"code", "USD"}, {"active", false}}).body,
            R"({"status":"updated","code":"USD","active":false})");
  // Leaving out active is refused rather than read as false or as a flip, and the flag keeps the 0
  // set just before.
  EXPECT_EQ(write("POST", "/api/v1/currency/currencies/toggle", {{"code", "USD"}}).status, 422);
  EXPECT_EQ(count("SELECT active FROM currencies WHERE code = 'USD'"), 0);
  EXPECT_EQ(write("DELETE", "/api/v1/currency/currencies/delete?code=USD", nullptr).status, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM currencies"), 19);
}

}  // namespace
}  // namespace brevanto::testing
