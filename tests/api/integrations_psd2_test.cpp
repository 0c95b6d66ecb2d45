// PSD2 bank connections through the routes: the consent start, the bank's redirect to the
// public callback, and the syncs that stage the account's transactions as bank lines, against
// a local stand-in of Tink and Yapily.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "api/api_router.h"
#include "api/rate_limiter.h"
#include "app/log_capture.h"
#include "core/base64.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/percent_encoding.h"
#include "integrations/crypto.h"
#include "integrations/log.h"
#include "integrations/providers/psd2/consents.h"
#include "provider_stub_stack.h"
#include "support/http_stub.h"

namespace brevanto::testing {
namespace {

using core::percent_encode;

// The callback answers with a redirect to this page and a message key appended. callback() cuts
// this prefix off, so the tests compare bare keys.
constexpr const char* kPage = "/integraties.html?psd2=";
// Carries a query of its own and a space. Pasted unencoded into the authorize URL or the token
// form, its & would start a new parameter, and the exact comparisons below would fail.
constexpr const char* kRedirect = "https://boeken.example.nl/api/v1/integrations/psd2/callback?x=1&y=2 z";
// Marks every secret the tests hand out: no reply and no log line may show it.
constexpr const char* kMark = "GEHEIM";

// Fixture for both banks. The routes run against the `bank` stub, because each integration made
// here has the stub's address as mock_base_url. Replies wrapped in remember() and the captured log
// are searched for kMark after every test, so a new test gets the secrecy check by putting kMark
// in its secrets and wrapping its calls.
class Psd2Routes : public ProviderStubRoutes {
 protected:
  Psd2Routes() {
    log = std::make_unique<LogCapture>(integrations::log());
  }
  // The server belongs to the base class, and C++ destroys the members of a derived class before
  // its base. Without this explicit order the server's threads could still use `log` and `bank`
  // after those are gone. After a normal TearDown the first reset finds nothing left to do.
  ~Psd2Routes() override {
    server.reset();
    log.reset();
  }
  void TearDown() override {
    server.reset();  // no thread logs after this
    // Covers only what went through remember(). A reply taken straight from client().send() or
    // send() is not searched.
    for (const std::string& body : replies) EXPECT_EQ(body.find(kMark), std::string::npos) << body;
    EXPECT_EQ(log->text().find(kMark), std::string::npos) << log->text();
  }

  // An integration of "acme" on the stand-in; config members beyond mock_base_url as JSON.
  void add_psd2(const std::string& id, const std::string& provider, const Json& credentials,
                Json config = {{"redirect_uri", kRedirect}}) {
    // Set last, so it wins over a mock_base_url in the given config. The config is a copy, so the
    // caller's value stays as it was. A caller that passes its own config also loses the default
    // redirect_uri, which is how the integration without one is made further down.
    config["mock_base_url"] = bank.url();
    add_provider_integration(id, provider, config, credentials);
  }
  void add_tink(const std::string& id = "t1") {
    // The space and the & in the client id show whether it is encoded: it must arrive as
    // klant%20id%261 in both the URL and the form.
    add_psd2(id, "tink", {{"client_id", "klant id&1"}, {"client_secret", std::string("sec-") + kMark}});
  }
  void add_yapily(const std::string& id = "y1") {
    add_psd2(id, "yapily", {{"application_id", "app-1"}, {"application_secret", std::string("sec-") + kMark}});
  }
  // A consent of the integration made active with the token, as a completed callback leaves it.
  void activate(const std::string& integration, const std::string& provider, const std::string& bank_id,
                const std::string& token) {
    // Goes through the consent store instead of the routes, so the stub records no request and a
    // test can still expect bank.requests() to be empty. The token is sealed with the context's
    // own master key, otherwise the sync could not open it.
    const auto consent =
        integrations::providers::create_psd2_consent(db.storage, "acme", integration, provider, bank_id);
    // In a helper ASSERT_TRUE only leaves the helper. The test itself runs on with a consent that
    // is still pending.
    ASSERT_TRUE(integrations::providers::activate_psd2_consent(db.storage, context->master_key, consent.id, token));
  }

  // "boss" may manage integrations in acme; pass another user to test the refusal.
  HttpResponse start(const Json& body, const std::string& user = "boss") {
    return remember(send("POST", "/api/v1/integrations/psd2/start-consent?company_id=acme", body, as(user)));
  }
  // Starts a consent of the integration and answers its id and state.
  std::pair<std::string, std::string> started(const std::string& integration, const std::string& bank_id = "acct-1") {
    // The reply holds the state only inside the authorize URL, so it is read from the row by
    // consent id. When the start fails, both values come back empty and the test continues with a
    // recorded failure.
    const HttpResponse reply = start({{"id", integration}, {"bank_id", bank_id}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    const std::string id = body_of(reply).value("consent_id", "");
    return {id, text("SELECT state FROM psd2_consents WHERE id = '" + id + "'").value_or("")};
  }
  // The bank's redirect: the callback without a session; answers the key it redirects with.
  std::string callback(const std::string& query) {
    // No headers are given, as the bank sends the browser here without a session; the state alone
    // must identify the consent.
    const HttpResponse reply = remember(client().send("GET", "/api/v1/integrations/psd2/callback?" + query, {}));
    EXPECT_EQ(reply.status, 303) << reply.body;
    EXPECT_EQ(reply.body, "");
    const std::string location = reply.header("Location").value_or("");
    EXPECT_TRUE(location.starts_with(kPage)) << location;
    // substr throws when its start lies past the end. The min turns a missing or short Location
    // into an empty key, so the test reports a mismatch instead of ending on an exception.
    return location.substr(std::min(location.size(), std::string(kPage).size()));
  }
  // Expects 200, which is also the answer when there was nothing to sync. A sync that should be
  // refused has to be sent directly, as the failing page test does.
  Json synced(const std::string& id) {
    const HttpResponse reply = remember(send("POST", "/api/v1/integrations/sync?company_id=acme&id=" + id, Json::object()));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
  std::string consent_column(const std::string& id, const std::string& column) const {
    // Keeps three outcomes apart: a value, '<null>' for a column that is NULL, and '<no row>' when
    // the consent does not exist. The column name is pasted into the SQL, so pass a plain column
    // name.
    return text("SELECT IFNULL(" + column + ", '<null>') FROM psd2_consents WHERE id = '" + id + "'").value_or("<no row>");
  }
  // "date amount side description counterparty account" of each staged line, in order.
  std::vector<std::string> staged() const {
    std::vector<std::string> rows;
    // The row's status closes each text. Only the two counterparty columns may be NULL and then
    // show as "-". In SQLite a NULL in any other column makes the whole concatenation NULL, and
    // that line would appear as an empty string.
    storage::query(*db.storage.acquire(),
                   "SELECT statement_date || ' ' || amount || ' ' || debit_credit || ' ' || description || ' ' || "
                   "IFNULL(counterparty_name, '-') || ' ' || IFNULL(counterparty_iban, '-') || ' ' || "
                   "bank_account_iban || ' ' || status FROM bank_staging_lines ORDER BY id",
                   [&](const storage::Row& row) { rows.push_back(row.text_at(0).value_or("")); });
    return rows;
  }
  // Takes and returns the reply by value, so it can wrap a call in place. It appends to `replies`
  // without a lock and must stay on the test's own thread.
  HttpResponse remember(HttpResponse reply) {
    replies.push_back(reply.body);
    return reply;
  }

  HttpStub bank;
  std::unique_ptr<LogCapture> log;
  std::vector<std::string> replies;
};

// A Tink transaction element; amount members as raw JSON, `extra` further members.
std::string tink(const std::string& id, const std::string& unscaled, const std::string& extra = "") {
  // The id and the unscaled value are pasted in as raw JSON, so the caller decides between a
  // string and a number: R"("-100")" is a text, "-100" a bare number. With scale 2 an unscaled
  // "-1250" means -12.50.
  return R"({"id":)" + id + R"(,"amount":{"value":{"unscaledValue":)" + unscaled + R"(,"scale":"2"}})" +
         (extra.empty() ? "" : "," + extra) + "}";
}

// Walks one consent through its whole life: start, redirect, token exchange, sealed storage, and
// the same redirect once more.
TEST_F(Psd2Routes, ATinkConsentIsStartedAndCompletedOnceWithTheTokenSealed) {
  add_tink();
  const HttpResponse reply = start({{"id", "t1"}, {"bank_id", "acct-1"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json body = body_of(reply);
  // Comparing the member names in order also proves that the reply has no further member, such as
  // the state or the credentials, beside these two.
  std::vector<std::string> members;
  for (const auto& [key, value] : body.items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"consent_id", "authorize_url"}));
  const std::string id = body["consent_id"];
  // "psd2_" takes 5 characters and leaves 32 for the rest of the id.
  EXPECT_EQ(id.size(), 37u);
  EXPECT_TRUE(id.starts_with("psd2_"));
  const std::string state = consent_column(id, "state");
  // 64 lowercase hex digits, so 32 bytes. Such a state needs no encoding in the authorize URL.
  EXPECT_EQ(state.size(), 64u);
  EXPECT_EQ(state.find_first_not_of("0123456789abcdef"), std::string::npos) << state;
  // The request named no market, so NL is filled in. The client id and redirect address are
  // encoded, while the colons and the comma of the scope stay as they are.
  EXPECT_EQ(body["authorize_url"], bank.url() + "/authorize/?client_id=klant%20id%261&redirect_uri=" +
                                       percent_encode(kRedirect) + "&market=NL&state=" + state +
                                       "&scope=accounts:read,transactions:read");
  EXPECT_EQ(consent_column(id, "status") + " " + consent_column(id, "provider") + " " + consent_column(id, "bank_id") +
                " " + consent_column(id, "external_consent_id"),
            "pending tink acct-1 <null>");
  EXPECT_TRUE(bank.requests().empty());  // nothing is sent to Tink at the start

  const std::string token = std::string("tok-") + kMark;
  bank.answer("/api/v1/oauth/token", {200, R"({"access_token":")" + token + R"(","expires_in":3600})"});
  // The code is c0de/1 in encoded form. The form sent to the bank must hold c0de%2F1 again;
  // encoding the raw query text a second time would give c0de%252F1.
  EXPECT_EQ(callback("state=" + state + "&code=c0de%2F1"), "integrations.psd2.consent_active");
  const auto exchanges = bank.requests("/api/v1/oauth/token");
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].method, "POST");
  EXPECT_EQ(exchanges[0].header_values("Content-Type"),
            std::vector<std::string>{"application/x-www-form-urlencoded"});
  // Compared as one string, so the order of the form's members counts too.
  EXPECT_EQ(exchanges[0].body, "code=c0de%2F1&client_id=klant%20id%261&client_secret=sec-" + std::string(kMark) +
                                   "&grant_type=authorization_code&redirect_uri=" + percent_encode(kRedirect));
  EXPECT_EQ(consent_column(id, "status"), "active");
  const std::string stored = consent_column(id, "external_consent_id");
  // Two halves of one rule: the column may not contain the token as text, and opening it with the
  // installation's master key must give exactly the token back.
  EXPECT_EQ(stored.find(token), std::string::npos) << stored;
  EXPECT_EQ(integrations::open_sealed_text(context->master_key, stored), token);
  const auto activated = core::parse_rfc3339(consent_column(id, "updated_at"));
  const auto expires = core::parse_rfc3339(consent_column(id, "expires_at"));
  ASSERT_TRUE(activated && expires);
  // The consent runs 90 days from its activation. The expires_in of 3600 in the bank's answer
  // concerns the access token and does not shorten it.
  EXPECT_EQ(*expires - *activated, std::chrono::hours(24 * 90));

  // The redirect again (a reload, or a second request racing the first) changes nothing.
  EXPECT_EQ(callback("state=" + state + "&code=c0de%2F1"), "error.psd2.unknown_state");
  EXPECT_EQ(bank.requests("/api/v1/oauth/token").size(), 1u);
  EXPECT_EQ(consent_column(id, "status"), "active");
}

// The integration still has the stub's address in its config, but with the variable removed the
// real Tink address must be used. Only the start is tested, since for Tink it builds the URL
// without sending anything.
TEST_F(Psd2Routes, WithoutTheTestSwitchTheConfiguredAddressIsIgnored) {
  add_tink();
  ::unsetenv("BREVANTO_ALLOW_MOCK_PROVIDER_URLS");
  // Also shows that a market in the request replaces the default NL.
  const HttpResponse reply = start({{"id", "t1"}, {"bank_id", "acct-1"}, {"market", "SE"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::string url = body_of(reply)["authorize_url"];
  EXPECT_TRUE(url.starts_with("https://link.tink.com/1.0/authorize/?client_id=klant%20id%261&")) << url;
  EXPECT_NE(url.find("&market=SE&"), std::string::npos) << url;
}

// Two callbacks pass the lookup with the same pending consent and both get a token. Exactly one
// may activate it, and the loser must leave the winner's row alone.
TEST_F(Psd2Routes, TwoRedirectsWithOneStateCompleteTheConsentOnce) {
  add_tink();
  const auto [id, state] = started("t1");
  bank.answer("/api/v1/oauth/token", {200, R"({"access_token":"tok-1"})"});
  bank.hold();  // both exchanges wait at the bank, so both callbacks are past their lookup
  // Sized before the threads start, so each writes its own element and no lock is needed.
  std::vector<std::string> locations(2);
  std::vector<std::thread> browsers;
  for (std::size_t i = 0; i < locations.size(); ++i) {
    // The index is captured by value, because the loop changes it while the thread runs.
    browsers.emplace_back([&, i] {
      // Not wrapped in remember(), whose vector may not be appended to from two threads at once.
      const HttpResponse reply = client().send("GET", "/api/v1/integrations/psd2/callback?state=" + state + "&code=c", {});
      locations[i] = reply.header("Location").value_or("");
    });
  }
  bool both_waiting = false;
  // Waits until the stub has seen both exchanges, at least a minute at one millisecond a try
  // before giving up. The outcome is kept in a flag and asserted only after the threads are
  // joined.
  for (int tries = 0; tries < 60'000 && !both_waiting; ++tries) {
    both_waiting = bank.requests("/api/v1/oauth/token").size() == 2;
    if (!both_waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Must come before the joins, as the callbacks are still waiting for the held answers. An ASSERT
  // placed above the joins would leave the test with running threads, and destroying those ends
  // the whole program.
  bank.release();
  for (std::thread& browser : browsers) browser.join();
  ASSERT_TRUE(both_waiting);
  // Either thread can win. Sorted, the error key comes first, because "error" sorts before
  // "integrations".
  std::sort(locations.begin(), locations.end());
  EXPECT_EQ(locations, (std::vector<std::string>{std::string(kPage) + "error.psd2.unknown_state",
                                                 std::string(kPage) + "integrations.psd2.consent_active"}));
  EXPECT_EQ(consent_column(id, "status"), "active");
  // The losing callback reports unknown_state to its browser only; it writes no error into a
  // consent that has become active.
  EXPECT_EQ(consent_column(id, "error"), "<null>");
}

// Each case starts its own consent, because a failed one is no longer pending and its state would
// not be found again.
TEST_F(Psd2Routes, ACallbackThatCannotCompleteMarksTheConsentFailed) {
  add_tink();
  // The refusal echoes the client secret, so the check in TearDown also covers what is logged and
  // shown about an error body.
  bank.answer("/api/v1/oauth/token",
              {400, std::string(R"({"error":"invalid_grant","echo":"sec-)") + kMark + R"("})"});
  // Text from the bank's redirect is kept to 200 characters plus an ellipsis: 300 times "e" is
  // stored as 200 times "e" and the ellipsis.
  const std::string long_error(300, 'e');
  struct Case {
    std::string query;  // after the state
    std::string key, reason;
  };
  // The first case has both an error and a code, and the error decides. An empty code counts the
  // same as an absent one. The last code contains kMark, so it may not show up in a reply or the
  // log either.
  const std::vector<Case> cases = {
      {"&error=access_denied&code=c1", "error.psd2.consent_failed", "access_denied"},
      {"&error=" + long_error, "error.psd2.consent_failed", std::string(200, 'e') + "\u2026"},
      {"&code=", "error.psd2.no_code", "no_code_in_callback"},
      {"", "error.psd2.no_code", "no_code_in_callback"},
      {"&code=refused-" + std::string(kMark), "error.psd2.token_exchange_failed", "token_exchange_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto [id, state] = started("t1");
    EXPECT_EQ(callback("state=" + state + c.query), c.key);
    EXPECT_EQ(consent_column(id, "status"), "failed");
    EXPECT_EQ(consent_column(id, "error"), c.reason);
    EXPECT_EQ(consent_column(id, "external_consent_id"), "<null>");
  }
  // The browser only gets a general key; the bank's status is found in the log.
  EXPECT_NE(log->text().find("PSD2 Tink complete_consent failed: provider returned error: Tink token-exchange "
                             "returned 400 Bad Request"),
            std::string::npos)
      << log->text();
}

TEST_F(Psd2Routes, ACallbackWithoutAPendingConsentChangesNothing) {
  add_tink();
  const auto [id, state] = started("t1");
  EXPECT_EQ(callback("state=0000&code=c1"), "error.psd2.unknown_state");
  EXPECT_EQ(consent_column(id, "status"), "pending");
  // Without a state the callback answers 400 and does not redirect, so callback(), which expects a
  // 303, cannot be used here.
  const HttpResponse no_state = client().send("GET", "/api/v1/integrations/psd2/callback?code=c1", {});
  EXPECT_EQ(no_state.status, 400);
  // A consent whose integration has gone: failed, with the key that says so.
  storage::execute(*db.storage.acquire(), "DELETE FROM integrations WHERE id = 't1'");
  // The consent row outlives its integration, so the state is still found and the reason can be
  // recorded on it.
  EXPECT_EQ(callback("state=" + state + "&code=c1"), "error.psd2.integration_missing");
  EXPECT_EQ(consent_column(id, "error"), "integration_not_found");
  EXPECT_TRUE(bank.requests().empty());
}

TEST_F(Psd2Routes, ACompletionTheDatabaseOrTheProviderRefusesFailsTheConsent) {
  add_yapily();
  activate("y1", "yapily", "acct-1", "older");
  // A second active consent for the same bank is refused by the database: the older one stays.
  const auto second = integrations::providers::create_psd2_consent(db.storage, "acme", "y1", "yapily", "acct-1");
  // Creating a second consent for the same bank is allowed, activating it is not. No answer is set
  // on the stub, as a Yapily code is the token itself. The browser sees the exchange key, while
  // the row tells that saving was what failed.
  EXPECT_EQ(callback("state=" + second.state + "&code=newer"), "error.psd2.token_exchange_failed");
  EXPECT_EQ(consent_column(second.id, "status") + " " + consent_column(second.id, "error"), "failed token_save_failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM psd2_consents WHERE status = 'active'"), 1);
  // The provider of the row decides, exactly as written.
  const auto odd = integrations::providers::create_psd2_consent(db.storage, "acme", "y1", "Yapily", "acct-2");
  EXPECT_EQ(callback("state=" + odd.state + "&code=c"), "error.psd2.unknown_provider");
  EXPECT_EQ(consent_column(odd.id, "error"), "unknown_psd2_provider");
}

// The cases run in order and rows_after adds up, so inserting or moving a case changes the numbers
// after it. It shows which refusals come before the consent row is written and which come after.
TEST_F(Psd2Routes, TheStartRefusesWhatItCannotConnect) {
  add_tink();
  add_psd2("m1", "mollie", {{"api_key", "live_x"}});
  add_psd2("t-no-secret", "tink", {{"client_id", "c"}});
  add_psd2("t-no-redirect", "tink", {{"client_id", "c"}, {"client_secret", "s"}}, Json::object());
  struct Case {
    Json body;
    std::string user, key;
    std::int64_t rows_after;  // consent rows written so far
  };
  // A missing redirect_uri is refused before the row exists, a missing secret only after it. That
  // makes the count 0 for the first four cases, then 1, then 2.
  const std::vector<Case> cases = {
      {{{"id", "t1"}, {"bank_id", "b"}}, "ada", "error.permission_denied", 0},
      {{{"id", "nope"}, {"bank_id", "b"}}, "boss", "error.integrations.not_found", 0},
      {{{"id", "m1"}, {"bank_id", "b"}}, "boss", "error.integrations.config", 0},
      {{{"id", "t-no-redirect"}, {"bank_id", "b"}}, "boss", "error.integrations.config", 0},
      {{{"id", "t-no-secret"}, {"bank_id", "b"}}, "boss", "error.integrations.invalid_credentials", 1},  // stays pending
      {{{"id", "y1"}, {"bank_id", "b"}}, "boss", "error.integrations.provider", 2},  // a number as data.id
  };
  add_yapily();
  // Yapily's id must be a string; the number 5 makes the whole answer a provider error, although
  // its URL is usable.
  bank.answer("/account-auth-requests", {201, R"({"data":{"id":5,"authorisationUrl":"https://bank.example/a"}})"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.dump());
    const HttpResponse reply = start(c.body, c.user);
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_EQ(body_of(reply)["error_key"], c.key);
    EXPECT_EQ(count("SELECT COUNT(*) FROM psd2_consents WHERE status = 'pending'"), c.rows_after);
  }
  EXPECT_EQ(start({{"id", "t1"}}).status, 422);  // no bank_id
  // Counts every status, so together with the pending counts above it shows that none of the
  // refusals left a failed row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM psd2_consents"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM psd2_consents WHERE external_consent_id IS NULL"), 2);
}

// Covers paging, the places where Tink puts dates, descriptions and counterparties, and the
// recognition of lines staged before.
TEST_F(Psd2Routes, ATinkSyncStagesEachTransactionOnce) {
  add_tink();
  activate("t1", "tink", "NL01 BANK", "tok-1");
  // The first request has no pageToken and gets page one; a request with one gets the last page,
  // whose empty nextPageToken ends the sync.
  bank.serve("/data/v2/transactions", [](const StubRequest& request) {
    if (!request.param("pageToken")) {
      return StubAnswer{200, R"({"transactions":[)" +
                                 tink(R"("tx-1")", R"("-1250")",
                                      R"("descriptions":{"display":"Koffie"},"dates":{"booked":"2024-03-01"},)"
                                      R"("identifiers":{"providerTransactionId":"ref-9"})") +
                                 "," + tink(R"("tx-2")", "-100") +  // a number: left out
                                 "," + tink(R"("")", R"("-500")", R"("description":"Parkeren","date":"2024-03-02")") +
                                 R"(],"nextPageToken":"p 2"})"};
    }
    // Again an empty id, with the date and description of the one on page one but another amount.
    // It must become a line of its own, so an empty id may not serve as the key that marks
    // duplicates.
    return StubAnswer{200, R"({"transactions":[)" +
                               tink(R"("tx-3")", R"("100000")",
                                    R"("description":"Omzet","date":"2024-03-03","counterparties":{"payer":{"name":"Jan"}})") +
                               "," + tink(R"("")", R"("-700")", R"("description":"Parkeren","date":"2024-03-02")") +
                               R"(],"nextPageToken":""})"};
  });
  const Json first = synced("t1");
  // Five transactions were sent. The one with a numeric unscaledValue is counted neither as
  // processed nor as skipped, which leaves 4.
  EXPECT_EQ(first, Json::parse(R"({"events_processed":4,"events_skipped":0,"new_cursor":null,"note":null})"));
  // The sign becomes the side and the amount is kept positive: "-1250" at scale 2 gives 12.5
  // Debit, "100000" gives 1000 Credit. Without a named counterparty, the providerTransactionId
  // takes its place.
  EXPECT_EQ(staged(), (std::vector<std::string>{"2024-03-01 12.5 Debit Koffie ref-9 - NL01 BANK unbooked",
                                                "2024-03-02 5 Debit Parkeren - - NL01 BANK unbooked",
                                                "2024-03-03 1000 Credit Omzet Jan - NL01 BANK unbooked",
                                                "2024-03-02 7 Debit Parkeren - - NL01 BANK unbooked"}));
  EXPECT_EQ(text("SELECT dedup_hash FROM bank_staging_lines ORDER BY id LIMIT 1"), "psd2:tink:tx-1");
  const auto pages = bank.requests("/data/v2/transactions");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].query, "accountIdIn=NL01%20BANK&pageSize=100");
  EXPECT_EQ(pages[1].query, "accountIdIn=NL01%20BANK&pageSize=100&pageToken=p%202");
  EXPECT_EQ(pages[0].header_values("Authorization"), std::vector<std::string>{"Bearer tok-1"});
  EXPECT_EQ(pages[0].header_values("User-Agent"), std::vector<std::string>{"Brevanto/0.95.24"});

  // The same pages again: all 4 are recognised, including the two with an empty id, so their key
  // must come out the same on every sync.
  const Json second = synced("t1");
  EXPECT_EQ(second["events_processed"], 0);
  EXPECT_EQ(second["events_skipped"], 4);
  EXPECT_EQ(staged().size(), 4u);
}

// Lines staged from earlier pages stay when a later page fails. Because lines are recognised on a
// next sync, repeating it does not double them.
TEST_F(Psd2Routes, APageThatFailsEndsTheSyncAndKeepsTheLinesBeforeIt) {
  add_tink();
  const std::string token = std::string("tok-") + kMark;
  activate("t1", "tink", "acct", token);
  bank.serve("/data/v2/transactions", [&](const StubRequest& request) {
    if (!request.param("pageToken")) {
      return StubAnswer{200, R"({"transactions":[)" + tink(R"("a")", R"("100")") + R"(],"nextPageToken":"p2"})"};
    }
    // The error body repeats the token. It is logged for diagnosis, but with the token replaced by
    // ***.
    return StubAnswer{500, "token " + token + " refused"};
  });
  const HttpResponse reply = remember(send("POST", "/api/v1/integrations/sync?company_id=acme&id=t1", Json::object()));
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(body_of(reply)["error_key"], "error.integrations.provider");
  EXPECT_EQ(staged().size(), 1u);
  EXPECT_NE(log->text().find("Tink /transactions returned 500 Internal Server Error: token *** refused"),
            std::string::npos)
      << log->text();
}

// Unlike Tink, Yapily is asked for the authorize URL at the start, and its redirect delivers the
// consent token directly instead of a code to exchange.
TEST_F(Psd2Routes, AYapilyConsentAndSyncCarryBasicAuthAndTheConsentToken) {
  add_yapily();
  bank.answer("/account-auth-requests",
              {201, R"({"meta":{},"data":{"id":"req-7","authorisationUrl":"https://bank.example/auth?r=7"}})"});
  const HttpResponse reply = start({{"id", "y1"}, {"bank_id", "ing-nl"}, {"market", "BE"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(body_of(reply)["authorize_url"], "https://bank.example/auth?r=7");
  const std::string id = body_of(reply)["consent_id"];
  // Until the callback this column holds Yapily's request id in clear; the callback overwrites it
  // with the sealed consent token.
  EXPECT_EQ(consent_column(id, "external_consent_id"), "req-7");
  const std::string basic = "Basic " + core::base64_encode("app-1:sec-" + std::string(kMark));
  const auto requests = bank.requests("/account-auth-requests");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header_values("Authorization"), std::vector<std::string>{basic});
  const Json sent = Json::parse(requests[0].body);
  std::vector<std::string> members;
  for (const auto& [key, value] : sent.items()) members.push_back(key);
  // The market "BE" from the start request is not passed on, as the exact member list shows.
  EXPECT_EQ(members, (std::vector<std::string>{"applicationUserId", "institutionId", "callback"}));
  EXPECT_EQ(sent["applicationUserId"].get<std::string>().size(), std::string("brevanto-").size() + 32);
  EXPECT_EQ(sent["institutionId"], "ing-nl");
  EXPECT_EQ(sent["callback"], kRedirect);

  // Yapily's redirect brings the consent token itself: kept, sealed, without a request.
  const std::string token = std::string("consent-") + kMark;
  EXPECT_EQ(callback("state=" + consent_column(id, "state") + "&code=" + token), "integrations.psd2.consent_active");
  // Still only the authorisation request from the start, so completing the consent sent nothing.
  EXPECT_EQ(bank.requests().size(), 1u);
  EXPECT_EQ(integrations::open_sealed_text(context->master_key, consent_column(id, "external_consent_id")), token);

  // Yapily amounts may be a number or a string with a point. "7,25" with a comma is left out, so
  // only y-1 and y-3 are staged and counted.
  bank.serve("/accounts/ing-nl/transactions", [](const StubRequest& request) {
    if (!request.param("cursor")) {
      return StubAnswer{200, R"({"data":[{"id":"y-1","date":"2024-04-01","description":"Huur",)"
                             R"("transactionAmount":{"amount":-950.5},"payeeDetails":{"name":"Verhuur BV"}},)"
                             R"({"id":"y-2","amount":"7,25"}],"meta":{"pagination":{"next":"c/2"}}})"};
    }
    return StubAnswer{200, R"({"data":[{"id":"y-3","bookingDateTime":"2024-04-02T09:30:00Z","reference":"Rente",)"
                           R"("amount":"0.12"}],"meta":{"pagination":{"next":""}}})"};
  });
  EXPECT_EQ(synced("y1"), Json::parse(R"({"events_processed":2,"events_skipped":0,"new_cursor":null,"note":null})"));
  // A booking time is cut to its date, and the reference serves as the description when there is
  // none.
  EXPECT_EQ(staged(), (std::vector<std::string>{"2024-04-01 950.5 Debit Huur Verhuur BV - ing-nl unbooked",
                                                "2024-04-02 0.12 Credit Rente - - ing-nl unbooked"}));
  const auto pages = bank.requests("/accounts/ing-nl/transactions");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].query, "limit=100");
  EXPECT_EQ(pages[1].query, "limit=100&cursor=c%2F2");
  // Every page needs both headers: Basic for the application, and the opened token for the account
  // holder's consent.
  for (const StubRequest& page : pages) {
    EXPECT_EQ(page.header_values("Authorization"), std::vector<std::string>{basic});
    EXPECT_EQ(page.header_values("consent"), std::vector<std::string>{token});
  }
  const Json again = synced("y1");
  EXPECT_EQ(again["events_processed"], 0);
  EXPECT_EQ(again["events_skipped"], 2);
}

// A bank connection's line is dated like an uploaded one, so the bookkeeper books it from the
// inbox like any other: it settles the invoice it pays and leaves the inbox.
TEST_F(Psd2Routes, ALineOfABankConnectionIsBookedFromTheInboxLikeAnyOther) {
  add_accounts({"1300"});
  storage::execute(*db.storage.acquire(), "INSERT INTO relations (company_id, id, name) VALUES ('acme', 'C1', 'Een')");
  Json invoice = booking("2026-10-28", {{"1300", "Debit", "121.00"}, {"8000", "Credit", "121.00"}}, "Factuur");
  invoice["lines"][0]["relation_id"] = "C1";
  invoice["lines"][0]["invoice_ref"] = "F2026-001";
  book_created(invoice);
  add_yapily();
  activate("y1", "yapily", "acct-9", "tok");
  add_tink();
  activate("t1", "tink", "acct-7", "tok");
  // Neither answer names a next page, so each sync ends after one request. Both banks give a date
  // with a time, which must be staged as a plain date for booking to accept it.
  bank.answer("/accounts/acct-9/transactions",
              {200, R"({"data":[{"id":"y-1","bookingDateTime":"2026-11-02T00:00:00Z","description":"Factuur F2026-001",)"
                    R"("transactionAmount":{"amount":121}}]})"});
  bank.answer("/data/v2/transactions",
              {200, R"({"transactions":[)" +
                        tink(R"("tx-1")", R"("-1500")", R"("description":"Huur","dates":{"booked":"2026-11-03T10:00:00+01:00"})") +
                        "]}"});
  synced("y1");
  synced("t1");
  EXPECT_EQ(staged(), (std::vector<std::string>{"2026-11-02 121 Credit Factuur F2026-001 - - acct-9 unbooked",
                                                "2026-11-03 15 Debit Huur - - acct-7 unbooked"}));

  // Builds the booking from the values the inbox itself returned. Only the counter account 1300
  // gets the relation and the reference, as these tie the payment to the invoice.
  const auto book_line = [&](const Json& line, const std::string& counter) {
    Json entry = {{"date", line["date"]},
                  {"amount", line["amount"]},
                  {"credit_debit", line["credit_debit"]},
                  {"description", line["description"]},
                  {"counter_account_id", counter}};
    if (counter == "1300") {
      entry["relation_id"] = "C1";
      entry["invoice_ref"] = "F2026-001";
    }
    return send("POST", "/api/v1/bank/book?company_id=acme",
                {{"company_id", "acme"}, {"journal_id", "MEMO"}, {"bank_account_id", "1100"}, {"fiscal_year", 2026},
                 {"entries", Json::array({entry})}});
  };
  const Json inbox = body_of(get("/api/v1/bank/staging?company_id=acme"))["items"];
  ASSERT_EQ(inbox.size(), 2u);
  for (const Json& line : inbox) {
    // The credit is the customer's payment and goes against 1300; the debit goes against 8000.
    const std::string counter = line["credit_debit"] == "Credit" ? "1300" : "8000";
    const HttpResponse booked = book_line(line, counter);
    ASSERT_EQ(booked.status, 200) << booked.body;
    // The identical booking once more must be refused, or a double click would post the payment
    // twice.
    const HttpResponse again = book_line(line, counter);
    EXPECT_EQ(again.status, 400) << again.body;
    EXPECT_EQ(body_of(again)["error_key"], "error.bank.already_booked");
  }
  EXPECT_EQ(staged(), (std::vector<std::string>{"2026-11-02 121 Credit Factuur F2026-001 - - acct-9 booked",
                                                "2026-11-03 15 Debit Huur - - acct-7 booked"}));
  EXPECT_EQ(body_of(get("/api/v1/bank/staging?company_id=acme"))["items"], Json::array());
  // One date for the invoice and one for each line: the refused repeats added no transaction.
  EXPECT_EQ(text("SELECT group_concat(date, ' ') FROM (SELECT date FROM transactions WHERE company_id = 'acme' "
                 "ORDER BY date)"),
            "2026-10-28 2026-11-02 2026-11-03");
  // 121 received against 121 invoiced leaves nothing open.
  EXPECT_EQ(body_of(get("/api/v1/bank/open-items?company_id=acme")),
            Json::parse(R"({"kind":"debtor","count":0,"items":[]})"));
}

// A sync that cannot run for lack of a consent or a readable token is no error: it answers 200
// with zero counts and a note telling why.
TEST_F(Psd2Routes, WithoutAUsableConsentASyncHasNothingToDo) {
  add_tink();
  add_yapily();
  add_tink("t2");
  activate("t2", "tink", "acct", "tok");
  // A token kept in clear (or sealed under another key) is not sent anywhere.
  storage::execute(*db.storage.acquire(), "UPDATE psd2_consents SET external_consent_id = 'plain-token'");
  for (const auto& [id, note] : std::vector<std::pair<std::string, std::string>>{
           {"t1", "integrations.psd2.no_active_consent"},
           {"y1", "integrations.psd2.no_active_consent"},
           {"t2", "integrations.psd2.no_access_token"}}) {
    SCOPED_TRACE(id);
    const Json outcome = synced(id);
    EXPECT_EQ(outcome["events_processed"], 0);
    EXPECT_EQ(outcome["events_skipped"], 0);
    EXPECT_EQ(outcome["note"], note);
  }
  EXPECT_TRUE(bank.requests().empty());
}

}  // namespace
}  // namespace brevanto::testing
