// The reference-rate service over HTTP: fetching rates, adding the service's currencies and
// the providers list, against a local stub of the service reached through the installation's
// test address. The time limit is tested on the client (tests/currency/rate_service_test.cpp).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "core/clock.h"
#include "currency/rate_service.h"
#include "journals_stack.h"
#include "support/http_stub.h"

namespace brevanto::testing {
namespace {

// Each quote says how many units one euro buys, so the tests expect its inverse in the table. The
// ten codes stand in the order of kDefaultSymbols, and a full fetch saves ten rates.
constexpr const char* kTenRates =
    R"({"amount":1.0,"base":"EUR","date":"2026-03-02","rates":{"USD":1.085,"GBP":0.8412,"CHF":0.9371,)"
    R"("SEK":11.02,"DKK":7.4572,"NOK":11.38,"PLN":4.27,"CZK":25.1,"JPY":162.5,"CNY":7.8}})";
// What the stub must receive when a fetch names no currencies. It is compared as text, so the
// order of the codes counts too.
constexpr const char* kDefaultSymbols = "symbols=USD,GBP,CHF,SEK,DKK,NOK,PLN,CZK,JPY,CNY";

// Points the rate service at a stub on this machine through a process-wide environment variable.
// Tests set the stub's next answer, call a route, and then check the reply, the requests the stub
// recorded and the rows stored.
class RateServiceRoutes : public JournalsStack {
 protected:
  // Members exist before the constructor body runs, so the stub already has its address here.
  RateServiceRoutes() { use_service(stub.url()); }
  // Runs before the stub member is destroyed. Left set, the variable would send later tests in the
  // same process to an address where nobody answers.
  ~RateServiceRoutes() override { ::unsetenv(currency::kRateServiceBaseUrlOverrideVariable); }

  // The last argument makes setenv replace an existing value, which lets a test move to another
  // address halfway.
  static void use_service(const std::string& url) {
    ::setenv(currency::kRateServiceBaseUrlOverrideVariable, url.c_str(), 1);
  }
  // The query is appended as it is, so callers percent-encode it themselves. Without a company_id
  // in it the request names no company.
  HttpResponse fetch(const std::string& query = "", const HeaderList& caller = as("boss")) const {
    return client().send("POST", "/api/v1/currency/fetch" + (query.empty() ? "" : "?" + query), caller);
  }
  HttpResponse sync(const HeaderList& caller = as("boss")) const {
    return client().send("POST", "/api/v1/currency/currencies/sync", caller);
  }
  // Looks only at pairs towards EUR. A missing row compares unequal to any expected text, so the
  // check fails rather than passing by accident.
  std::optional<std::string> stored_rate(const std::string& from, const std::string& date) const {
    return text("SELECT rate FROM exchange_rates WHERE from_currency = '" + from + "' AND to_currency = 'EUR' AND "
                "date = '" + date + "'");
  }
  // One text per currency as name, symbol, decimals and active flag, for instance "US
  // Dollar|$|2|1".
  std::string currency_row(const std::string& code) const {
    return text("SELECT name || '|' || symbol || '|' || decimals || '|' || active FROM currencies WHERE code = '" +
                code + "'")
        .value_or("(none)");
  }

  HttpStub stub;
};

TEST_F(RateServiceRoutes, FetchStoresTheInverseOfEachQuoteUnderTheServicesDate) {
  stub.answer(200, kTenRates);
  const std::string fetched =
      R"j({"status":"fetched","provider":"frankfurter","source":"European Central Bank (ECB)",)j"
      R"("date":"2026-03-02","rates_saved":10})";
  EXPECT_EQ(fetch().body, fetched);
  ASSERT_EQ(stub.requests().size(), 1u);
  EXPECT_EQ(stub.requests()[0].target, std::string("/v1/latest?base=EUR&") + kDefaultSymbols);
  // 1 / 1.085 = 0.921659 and 1 / 162.5 = 0.006154, both to six decimals.
  EXPECT_EQ(stored_rate("USD", "2026-03-02"), "0.921659");
  EXPECT_EQ(stored_rate("JPY", "2026-03-02"), "0.006154");

  // The same day again: one row per pair, holding the second answer.
  stub.answer(200, R"({"date":"2026-03-02","rates":{"USD":1.1,"GBP":0.8412,"CHF":0.9371,"SEK":11.02,"DKK":7.4572,)"
                   R"("NOK":11.38,"PLN":4.27,"CZK":25.1,"JPY":162.5,"CNY":7.8}})");
  EXPECT_EQ(fetch().body, fetched);
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates"), 10);
  // 1 / 1.1 = 0.909091: the later quote has replaced the first under the same pair and date.
  EXPECT_EQ(stored_rate("USD", "2026-03-02"), "0.909091");
}

TEST_F(RateServiceRoutes, TheDateStoredUnderIsTheAnswersElseTheDayAskedFor) {
  // Only the third case depends on this day: its query has no date and the answer's date is a
  // number, so 2026-03-04 is all that is left to store under.
  const core::FixedClock clock(core::Timestamp(std::chrono::sys_days(std::chrono::year{2026} / 3 / 4)) +
                               std::chrono::hours(12));
  struct Case {
    std::string query;
    std::string answer;
    std::string target;
    std::string date;  // stored and answered
  };
  const Case cases[] = {
      // A Sunday has no rates of its own: the service answers the Friday before.
      {"date=2026-03-01&currencies=USD", R"({"date":"2026-02-27","rates":{"USD":1.08}})",
       "/v1/2026-03-01?base=EUR&symbols=USD", "2026-02-27"},
      {"date=2026-02-20&currencies=USD", R"({"rates":{"USD":1.08}})", "/v1/2026-02-20?base=EUR&symbols=USD",
       "2026-02-20"},
      {"currencies=USD", R"({"date":7,"rates":{"USD":1.08}})", "/v1/latest?base=EUR&symbols=USD", "2026-03-04"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    stub.answer(200, c.answer);
    const Json answer = body_of(fetch(c.query));
    EXPECT_EQ(answer["date"], c.date);
    EXPECT_EQ(answer["rates_saved"], 1);
    // The stub keeps the requests of all cases, so the one just made is the last.
    EXPECT_EQ(stub.requests().back().target, c.target);
    // 1 / 1.08 = 0.925926. The cases expect three different dates, so a row left by an earlier
    // case cannot satisfy a later one.
    EXPECT_EQ(stored_rate("USD", c.date), "0.925926");
  }
}

TEST_F(RateServiceRoutes, QuotesThatGiveNoRateAreSkipped) {
  // No rates, rates in an array, and then a zero, a text and a negative number beside one usable
  // quote. The fetch still succeeds and saves just the JPY rate.
  const std::pair<std::string, int> cases[] = {
      {R"({"date":"2026-03-02"})", 0},
      {R"({"date":"2026-03-02","rates":[1.085]})", 0},
      {R"({"date":"2026-03-02","rates":{"USD":0,"GBP":"0.84","CHF":-0.93,"JPY":162.5}})", 1},
  };
  for (const auto& [answer, saved] : cases) {
    stub.answer(200, answer);
    const HttpResponse reply = fetch();
    EXPECT_EQ(reply.status, 200) << answer;
    EXPECT_EQ(body_of(reply)["rates_saved"], saved) << answer;
  }
  // Rows add up over the three cases, so a total of one also shows that the first two stored
  // nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates"), 1);
  EXPECT_EQ(stored_rate("JPY", "2026-03-02"), "0.006154");
}

TEST_F(RateServiceRoutes, FailuresAreRefusedWithTheirTextAndStoreNothing) {
  struct Case {
    std::string route;  // "fetch" or "sync"
    int status;
    std::string answer;
    std::string key;
    std::string text;  // exact, or the beginning when it ends in "..."
  };
  // Kept for the expected texts, which quote the full address that was asked.
  const std::string at = stub.url();
  const Case cases[] = {
      {"fetch", 404, R"({"message":"not found"})", "error.import",
       "Provider returned error 404 Not Found: " + at + "/v1/latest?base=EUR&" + kDefaultSymbols},
      {"fetch", 200, "<html>no rates today</html>", "error.import", "Invalid JSON: ..."},
      {"fetch", 200, R"({"date":"gisteren","rates":{"USD":1.085}})", "error.import",
       "Invalid date in reply: gisteren"},
      {"sync", 404, R"({"message":"not found"})", "error.import",
       "Provider returned error 404 Not Found: " + at + "/v1/currencies"},
      {"sync", 200, "<html></html>", "error.import", "Invalid JSON: ..."},
      {"sync", 200, R"(["USD","EUR"])", "error.import", "Invalid JSON: ..."},
      {"sync", 200, R"({"USD":"US Dollar","XAU":1})", "error.import", "Invalid JSON: ..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route + " " + c.answer);
    stub.answer(c.status, c.answer);
    const HttpResponse reply = c.route == "fetch" ? fetch() : sync();
    EXPECT_EQ(reply.status, 400) << reply.body;
    const Json body = body_of(reply);
    EXPECT_EQ(body["error_key"], c.key);
    const std::string text = body.value("error", "");
    if (c.text.ends_with("...")) {
      // Searching backwards from position 0 can match only at the start, so this tests the prefix
      // without its three dots. The rest of the message is left open.
      EXPECT_EQ(text.rfind(c.text.substr(0, c.text.size() - 3), 0), 0u) << text;
    } else {
      EXPECT_EQ(text, c.text);
    }
  }
  {
    // The inner scope destroys this stub once its address is in the variable, so the next two
    // calls find no listener.
    HttpStub closed;
    use_service(closed.url());
  }  // nothing listens there any more
  // Both requests are sent while this array is built, so it has to come after the switch of
  // address.
  const std::pair<HttpResponse, std::string> unsent[] = {{fetch(), "Could not fetch rates: "},
                                                         {sync(), "Could not fetch currencies: "}};
  for (const auto& [reply, prefix] : unsent) {
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(body_of(reply)["error_key"], "error.import");
    EXPECT_EQ(body_of(reply).value("error", "").rfind(prefix, 0), 0u) << reply.body;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates"), 0);
  // The installation starts with 20 currencies; none of the failed syncs added one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM currencies"), 20);
}

TEST_F(RateServiceRoutes, WhatWouldChangeTheAddressIsRefusedBeforeAnyRequest) {
  // Messages show the value after percent-decoding: "latest%3Fx%3D1" comes back as "latest?x=1".
  // An empty code, between two commas or as the whole list, is refused and does not fall back to
  // the default currencies.
  const std::pair<std::string, std::string> cases[] = {
      {"provider=ecb", "Unknown provider: ecb. Available: frankfurter"},
      {"date=2026-13-01", "Invalid date: 2026-13-01"},
      {"date=2026-3-1", "Invalid date: 2026-3-1"},
      {"date=../currencies", "Invalid date: ../currencies"},
      {"date=latest%3Fx%3D1", "Invalid date: latest?x=1"},
      {"base=eur", "Invalid currency code: eur"},
      {"base=EURO", "Invalid currency code: EURO"},
      {"currencies=USD,GB", "Invalid currency code: GB"},
      {"currencies=USD%26base%3DXAU", "Invalid currency code: USD&base=XAU"},
      {"currencies=USD,,GBP", "Invalid currency code: "},
      {"currencies=", "Invalid currency code: "},
  };
  for (const auto& [query, text] : cases) {
    const HttpResponse reply = fetch(query);
    EXPECT_EQ(reply.status, 400) << query;
    EXPECT_EQ(error_of(reply), "error.validation / " + text) << query;
    // A day that is none names the member the request sent.
    if (query.starts_with("date=")) {
      EXPECT_EQ(body_of(reply)["error_params"]["field"], "date") << query;
    }
  }
  // Checked after all cases: a single value that slipped through would have left a request here.
  EXPECT_TRUE(stub.requests().empty());
}

TEST_F(RateServiceRoutes, OnlyHoldersOfAdminSettingsInTheDefaultCompanyFetchOrSync) {
  // The stub would answer properly, so a refusal can only come from the API itself.
  stub.answer(200, kTenRates);
  // An accountant of the company, not an administrator of the installation.
  const std::pair<HttpResponse, std::string> refusals[] = {
      {fetch("company_id=acme", as("bea")),
       "Exchange rates are installation-wide: changing them needs the right admin.settings in company \"default\""},
      {client().send("POST", "/api/v1/currency/currencies/sync?company_id=acme", as("bea")),
       "error.access_denied.admin_only"},
  };
  for (const auto& [refused, text] : refusals) {
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(error_of(refused), "error.access_denied / " + text);
  }
  EXPECT_EQ(fetch("company_id=acme", kAcmeKey).status, 401);
  EXPECT_EQ(fetch("company_id=acme", as("rita")).status, 403);  // read-only: the frame refuses the write
  // Permission is checked before the service is contacted, not merely before storing.
  EXPECT_TRUE(stub.requests().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates"), 0);
}

TEST_F(RateServiceRoutes, SyncAddsMissingCurrenciesInactiveAndLeavesListedOnesAlone) {
  // Switched off first, so that the row below shows a sync neither reactivates a listed currency
  // nor takes over the service's name for it.
  storage::execute(*db.storage.acquire(), "UPDATE currencies SET active = 0 WHERE code = 'SEK'");
  // XAU occurs twice and the last name counts. That leaves four currencies, of which USD and SEK
  // are listed already, so two are added.
  stub.answer(200, R"j({"USD":"United States Dollar","SEK":"Krona","XAU":"Gold (troy ounce)",)j"
                   R"("ISK":"Icelandic Krona","XAU":"Gold"})");
  const std::string synced = R"({"status":"synced","total_available":4,"added":2})";
  EXPECT_EQ(sync().body, synced);
  EXPECT_EQ(stub.requests().at(0).target, "/v1/currencies");
  EXPECT_EQ(currency_row("USD"), "US Dollar|$|2|1");
  EXPECT_EQ(currency_row("SEK"), "Swedish Krona|kr|2|0");
  // A new currency gets its own code as symbol, two decimals, and stays inactive.
  EXPECT_EQ(currency_row("XAU"), "Gold|XAU|2|0");
  EXPECT_EQ(currency_row("ISK"), "Icelandic Krona|ISK|2|0");
  EXPECT_EQ(sync().body, R"({"status":"synced","total_available":4,"added":0})");
  // The 20 from the start plus XAU and ISK; the second sync added nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM currencies"), 22);
}

TEST_F(RateServiceRoutes, ProvidersAreListedWithoutTheService) {
  const std::string providers =
      R"({"providers":[{"id":"frankfurter","name":"ECB via Frankfurter","description":"Daily exchange rates from )"
      R"(the European Central Bank. Free, no API key needed.","url":"https://frankfurter.dev","requires_key":false}]})";
  // Readable with read-only rights, unlike fetch and sync, and the same with or without a company.
  EXPECT_EQ(client().get("/api/v1/currency/providers?company_id=acme", as("rita")).body, providers);
  EXPECT_EQ(client().get("/api/v1/currency/providers", as("boss")).body, providers);
  EXPECT_TRUE(stub.requests().empty());
}

}  // namespace
}  // namespace brevanto::testing
