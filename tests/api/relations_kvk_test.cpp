/*
 * Checks the route that looks up a company in the register by its number, from the query string
 * through the outgoing request to the JSON answer, the error answer and the log. The fixture
 * starts a local HTTP stub, points the lookup at it, stores a key and attaches a log sink. A test
 * then queues a stub answer, calls the route and compares both the reply and what the stub
 * received. The override address is an environment variable of the whole process and the logger
 * outlives a test, so the fixture undoes both when it ends.
 */
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "api/log.h"
#include "relations/kvk/client.h"
#include "settings/secrets.h"
#include "support/http_stub.h"
#include "ledger_relations_stack.h"

namespace brevanto::testing {
namespace {

constexpr const char* kRegisterKey = "register-key-7f3a9c";

// The lookup route against a local register stub, reached through the installation-level
// test address; the key and the stored address are settings of company "default".
class KvkLookup : public MasterDataStack {
 protected:
  KvkLookup() {
    ::setenv(kvk::kBaseUrlOverrideVariable, stub.url("/api/v1/zoeken").c_str(), 1);
    set_setting("kvk_api_key", kRegisterKey);
    log_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_text);
    api::module_logger(api::kRoutesTarget)->sinks().push_back(log_sink);
  }
  ~KvkLookup() override {
    // The sink writes into log_text, which dies with the fixture. Left in the logger's list, it
    // would make later log lines write to a destroyed stream.
    auto& sinks = api::module_logger(api::kRoutesTarget)->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), log_sink), sinks.end());
    ::unsetenv(kvk::kBaseUrlOverrideVariable);
  }
  // An upsert, because the constructor has already stored a key and a plain insert of a second
  // value would conflict.
  void set_setting(const std::string& key, const std::string& value) const {
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO settings (company_id, key, value) VALUES ('default', ?1, ?2) "
                     "ON CONFLICT(company_id, key) DO UPDATE SET value = excluded.value",
                     key, value);
  }
  // The query is appended as it stands, so it must start with "&" and be percent-encoded already.
  // The caller asks for company acme, while the key comes from the settings of "default".
  HttpResponse lookup(const std::string& query, const HeaderList& caller = as("kim")) const {
    return get("/api/v1/relations/lookup-kvk?company_id=acme" + query, caller);
  }

  HttpStub stub;
  std::ostringstream log_text;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> log_sink;
};

TEST_F(KvkLookup, AnswersTheRegisteredDetails) {
  stub.answer(200, R"({"resultaten":[{"kvkNummer":"69599084","handelsnaam":"Bakkerij De Zon","naam":"De Zon BV",)"
                   R"("rechtsvorm":"BV","adressen":[{"type":"postadres","straatnaam":"Postbus","huisnummer":9},)"
                   R"({"type":"bezoekadres","straatnaam":"Markt","huisnummer":"3a","postcode":"2611 GS",)"
                   R"("plaats":"Delft","land":"Nederland"}]}]})");
  // The spaces around the number are trimmed before the request: the stub sees kvkNummer=69599084.
  // Of the two addresses the bezoekadres is used although it comes second, and handelsnaam wins
  // over naam.
  const HttpResponse r = lookup("&nr=%2069599084%20");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.body, R"({"kvk_nummer":"69599084","naam":"Bakkerij De Zon","rechtsvorm":"BV","straat":"Markt 3a",)"
                    R"("postcode":"2611 GS","plaats":"Delft","land":"Nederland"})");
  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/v1/zoeken?kvkNummer=69599084");
  EXPECT_EQ(requests[0].header_values("apikey"), std::vector<std::string>{kRegisterKey});

  // An empty top-level list falls through to the one under _embedded. That entry has no
  // handelsnaam, so naam supplies the name, and absent details are left out rather than sent as
  // null.
  stub.answer(200, R"({"resultaten":[],"_embedded":{"resultaten":[{"naam":"Onder BV"}]}})");
  EXPECT_EQ(lookup("&nr=69599084").body, R"({"kvk_nummer":"69599084","naam":"Onder BV"})");
  stub.answer(200, R"({"resultaten":[]})");
  EXPECT_EQ(lookup("&nr=69599084").body, R"({"kvk_nummer":"69599084"})");
}

TEST_F(KvkLookup, AKeyStoredSealedIsSentOpened) {
  const std::string sealed = settings::stored_setting_value(db.storage, "kvk_api_key", kRegisterKey);
  ASSERT_TRUE(sealed.starts_with("enc:"));
  // The sealed value replaces the plain one, so a route that forwarded the setting unopened would
  // send the "enc:" text as the key.
  set_setting("kvk_api_key", sealed);
  stub.answer(200, R"({"resultaten":[]})");
  EXPECT_EQ(lookup("&nr=69599084").status, 200);
  ASSERT_EQ(stub.requests().size(), 1u);
  EXPECT_EQ(stub.requests()[0].header_values("apikey"), std::vector<std::string>{kRegisterKey});
}

TEST_F(KvkLookup, BadNumberBeforeMissingKeyAndNeitherAsks) {
  // In turn: no number, seven digits, nine digits, a letter among eight characters, and an empty
  // value.
  for (const std::string query : {"", "&nr=1234567", "&nr=123456789", "&nr=1234a678", "&nr="}) {
    EXPECT_EQ(error_of(lookup(query)), "error.kvk.invalid_number / error.kvk.invalid_number") << query;
  }
  set_setting("kvk_api_key", "");
  // With the key now blank both checks would fail, and the number is the one reported.
  EXPECT_EQ(error_of(lookup("&nr=x")), "error.kvk.invalid_number / error.kvk.invalid_number");
  const HttpResponse r = lookup("&nr=69599084");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(error_of(r), "error.kvk.api_key_missing / error.kvk.api_key_missing");
  EXPECT_EQ(lookup("&nr=1&nr=2").status, 400) << "nr given twice";
  EXPECT_TRUE(stub.requests().empty());
}

TEST_F(KvkLookup, RegisterRefusalsCarryStatusAndBodyStart) {
  struct Case {
    int status;
    std::string body;
    std::string key;
    std::string status_text;
    std::string excerpt;
  };
  // 500 characters whose letter changes after the 200th, so the expected excerpt of 200 n's shows
  // exactly where the body is cut.
  const std::string long_body = std::string(200, 'n') + std::string(300, 'm');
  const Case cases[] = {
      {401, "apikey " + std::string(kRegisterKey) + " onbekend", "error.kvk.api_key_invalid", "401 Unauthorized",
       "apikey *** onbekend"},
      {403, "", "error.kvk.api_key_invalid", "403 Forbidden", ""},
      {404, long_body, "error.kvk.not_found", "404 Not Found", std::string(200, 'n')},
      {502, "upstream", "error.kvk.lookup_failed", "502 Bad Gateway", "upstream"},
  };
  for (const Case& c : cases) {
    stub.answer(c.status, c.body, "text/plain");
    const HttpResponse r = lookup("&nr=69599084");
    EXPECT_EQ(r.status, 400) << c.status;
    const Json body = body_of(r);
    EXPECT_EQ(body["error_key"], c.key) << r.body;
    // In the 401 case the register echoes the key, and the excerpt must show *** in its place.
    EXPECT_EQ(body["error_params"], Json({{"status", c.status_text}, {"body", c.excerpt}})) << r.body;
    EXPECT_EQ(r.body.find(kRegisterKey), std::string::npos) << r.body;
  }
}

TEST_F(KvkLookup, FailuresOfTheCallAreStorageErrorsLoggedWithoutTheKey) {
  // An unterminated JSON string that holds the key: a parse message quoting its input would carry
  // the key into the log.
  stub.answer(200, "\"" + std::string(kRegisterKey) + " <html>", "text/html");
  HttpResponse r = lookup("&nr=69599084");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(body_of(r)["error_key"], "error.storage");

  {
    HttpStub closed;
    ::setenv(kvk::kBaseUrlOverrideVariable, closed.url().c_str(), 1);
  }  // nothing listens there any more
  r = lookup("&nr=69599084");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(body_of(r)["error_key"], "error.storage");

  const std::string log = log_text.str();
  EXPECT_NE(log.find("kvk parse: "), std::string::npos) << log;
  EXPECT_NE(log.find("kvk lookup failed: "), std::string::npos) << log;
  EXPECT_EQ(log.find(kRegisterKey), std::string::npos) << log;
}

TEST_F(KvkLookup, StoredAddressReachesNoPlainHttpServer) {
  ::unsetenv(kvk::kBaseUrlOverrideVariable);
  // With the override gone the stored address is used. Both forms are plain http and must fail
  // before a connection is made, which the empty request list confirms.
  for (const std::string& url : {stub.url(), stub.url("/api/v1/zoeken/")}) {
    set_setting("kvk_api_url", url);
    const HttpResponse r = lookup("&nr=69599084");
    EXPECT_EQ(r.status, 500) << url;
    EXPECT_EQ(body_of(r)["error_key"], "error.storage");
  }
  EXPECT_TRUE(stub.requests().empty());
  EXPECT_NE(log_text.str().find("kvk_api_url is not an https address"), std::string::npos);
}

}  // namespace
}  // namespace brevanto::testing
