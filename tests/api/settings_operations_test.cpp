// The server operations of the settings group over HTTP: the restart's refusals, the version,
// the update check against a local manifest stub, and the country profile.

#include <chrono>

#include "app/env_guard.h"
#include "ops/version.h"
#include "settings_stack.h"
#include "support/http_stub.h"

namespace brevanto::testing {
namespace {

// Tests the settings group's server operations with their surroundings under control: the update
// manifest comes from a local stub, and the country from rows put in the settings table.
// UpdateCheck and CountryProfile build on this fixture, each with a helper that expects status 200
// and returns the parsed body. A test first sets the stub's answer or the stored row and then
// asks; the loops rely on each request seeing the latest state.
class SettingsOperations : public SettingsRoutes {
 protected:
  void SetUp() override {
    // The order matters: the base's set-up, then the group and the user, then join, which names
    // them both, and the login last.
    SettingsRoutes::SetUp();
    // carol holds "admin.settings" in "default" through a group of her own, not "admin.users".
    db.storage.acquire()->exec(
        "INSERT INTO groups (id, company_id, name) VALUES ('g-settings', 'default', 'Instellingen');"
        "INSERT INTO group_permissions VALUES ('default', 'g-settings', 'admin.settings');");
    add_user("carol", "secret-3");
    join("carol", "default", "Instellingen");
    carol = login("carol", "secret-3");
  }

  // The session that login returned, handed to with_session; not the user's name.
  std::string carol;
};

TEST_F(SettingsOperations, RestartIsRefusedWithoutTheUsersPermissionAndTheServerKeepsRunning) {
  struct Case {
    HeaderList headers;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {{}, 401, ""},  // the authentication layer's bare refusal
      {with_session(carol), 403, "error.access_denied / error.access_denied.admin_only"},
      {with_session(bob), 403, "error.access_denied / error.access_denied.admin_only"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = post("/api/v1/settings/restart", Json::object(), c.headers);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (*c.error) {
      EXPECT_EQ(error_of(reply), c.error);
    }
  }
  // An answer after the refusals shows that the server is still up.
  EXPECT_EQ(get_as(alice, "/api/v1/settings/version").status, 200);
}

TEST_F(SettingsOperations, VersionNeedsNoSession) {
  const HttpResponse reply = client().get("/api/v1/settings/version");
  EXPECT_EQ(reply.status, 200);
  // The version is written out here and in the update tests, so a new version number means
  // changing them all.
  EXPECT_EQ(reply.body, R"({"current":"0.95.24"})");
}

class UpdateCheck : public SettingsOperations {
 protected:
  // The constructor runs before SetUp, so the override is in place before the fixture logs carol
  // in.
  UpdateCheck() { env.set(ops::kUpdateCheckUrlOverrideVariable, stub.url("/latest.json")); }

  // Failed checks also come with status 200, so the tests tell them apart by the body.
  Json check() const {
    const HttpResponse reply = get_as(bob, "/api/v1/settings/version-check");
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }

  // Members are destroyed in reverse order, so env goes before the stub whose address it was
  // given.
  HttpStub stub;
  EnvGuard env;
};

TEST_F(UpdateCheck, ADoneCheckPassesTheManifestOnAsText) {
  stub.answer(200, R"({"latest":"0.96","released_at":"2025-06-01","download_url":"https://example.test/x.exe",)"
                   R"("notes":"Nieuw","extra":1})");
  // Compared as text, so the order of members counts too. The unknown member extra is dropped, and
  // 0.96 is newer than 0.95.24 because 96 exceeds 95.
  EXPECT_EQ(check().dump(),
            R"({"current":"0.95.24","latest":"0.96","released_at":"2025-06-01","download_url":)"
            R"("https://example.test/x.exe","notes":"Nieuw","update_available":true,"enabled":true,"source":")" +
                stub.url("/latest.json") + R"("})");
  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 1u);  // the download address is never fetched
  EXPECT_EQ(requests[0].target, "/latest.json");
  EXPECT_EQ(requests[0].header_values("User-Agent"), std::vector<std::string>{"Brevanto/0.95.24"});
}

TEST_F(UpdateCheck, UpdateAvailableOnlyForANewerVersion) {
  struct Case {
    const char* manifest;
    bool available;
  };
  // Numbers are compared, not text: 0.95.3 is older than 0.95.24 as 3 is below 24, though "3"
  // sorts after "2". A leading v, a -beta suffix or a fourth number does not make 0.95.24 newer,
  // and a latest that is not text offers no update.
  const Case cases[] = {
      {R"({"latest":"0.95.24"})", false},      {R"({"latest":"v0.95.24"})", false},
      {R"({"latest":"0.95.24-beta"})", false}, {R"({"latest":"0.95.24.1"})", false},
      {R"({"latest":"0.95.25"})", true},       {R"({"latest":"1.0"})", true},
      {R"({"latest":"0.95.3"})", false},       {R"({"latest":5})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    stub.answer(200, c.manifest);
    EXPECT_EQ(check()["update_available"], c.available);
  }
}

TEST_F(UpdateCheck, AManifestThatIsNoObjectIsADoneCheckWithNothingInIt) {
  for (const char* manifest : {R"(["0.99.0"])", "42"}) {
    stub.answer(200, manifest);
    const Json body = check();
    EXPECT_EQ(body["latest"], "") << manifest;
    EXPECT_TRUE(body["released_at"].is_null() && body["download_url"].is_null() && body["notes"].is_null());
    EXPECT_EQ(body["update_available"], false);
    EXPECT_FALSE(body.contains("check_failed"));
  }
}

TEST_F(UpdateCheck, FailuresAreAnsweredAsFailedChecks) {
  struct Case {
    int status;
    const char* body;
    const char* reason_start;
  };
  // The first two bodies are valid JSON, so there the status alone makes the check fail; in the
  // third it is the body.
  const Case cases[] = {
      {500, "{}", "HTTP 500 Internal Server Error"},
      {404, "{}", "HTTP 404 Not Found"},
      {200, "not json", "parse: "},
  };
  for (const Case& c : cases) {
    stub.answer(c.status, c.body);
    const Json body = check();
    std::vector<std::string> members;
    for (const auto& [name, value] : body.items()) members.push_back(name);
    // The whole list of names is compared, so a failed check may carry no latest or other manifest
    // field.
    EXPECT_EQ(members, (std::vector<std::string>{"current", "enabled", "update_available", "check_failed", "reason",
                                                 "source"}));
    EXPECT_EQ(body["check_failed"], true);
    EXPECT_EQ(body["update_available"], false);
    EXPECT_TRUE(body["reason"].get<std::string>().starts_with(c.reason_start)) << body["reason"];
    EXPECT_EQ(body["source"], stub.url("/latest.json"));
  }
}

TEST_F(UpdateCheck, AManifestSlowerThanFiveSecondsFailsTheFetch) {
  stub.hold();  // released when the stub goes
  const auto started = std::chrono::steady_clock::now();
  const Json body = check();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(body["check_failed"], true);
  EXPECT_TRUE(body["reason"].get<std::string>().starts_with("fetch: ")) << body["reason"];
  // The lower bound sits just under five seconds to allow for timer inaccuracy; the upper one
  // leaves room for a slow machine.
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  EXPECT_LT(took, std::chrono::seconds(9));
}

TEST_F(UpdateCheck, OnlyTheExactTextFalseSwitchesTheCheckOff) {
  stub.answer(200, R"({"latest":"0.95.24"})");
  // Near misses, the empty text among them, leave the check on; a latest taken from the manifest
  // shows that the stub was asked.
  for (const char* value : {"False", "no", "FALSE", "0", ""}) {
    put("default", "update_check_enabled", value);
    EXPECT_EQ(check()["latest"], "0.95.24") << value;
  }
  // Counted before switching off, so that an equal count afterwards proves that no request went
  // out.
  const std::size_t asked = stub.requests().size();
  put("default", "update_check_enabled", "false");
  EXPECT_EQ(check().dump(), R"({"current":"0.95.24","enabled":false,"update_available":false})");
  EXPECT_EQ(stub.requests().size(), asked);
}

TEST_F(UpdateCheck, NeedsASignedInCaller) {
  EXPECT_EQ(client().get("/api/v1/settings/version-check").status, 401);
  EXPECT_TRUE(stub.requests().empty());
}

class CountryProfile : public SettingsOperations {
 protected:
  Json profile_for(const std::string& company) const {
    // The company goes into the address unescaped, so callers must pass names that need no
    // escaping.
    const HttpResponse reply = get_as(bob, "/api/v1/settings/country-profile?company_id=" + company);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
};

TEST_F(CountryProfile, TheStoredCodeSelectsTheRow) {
  struct Case {
    const char* stored;
    const char* active;
    const char* code;
    const char* name;
    const char* currency;
  };
  // The active code is the stored text in capitals with its blanks kept, whereas the lookup also
  // trims: " nl " shows as " NL " but finds NL. UK finds the row of GB. A code without a row
  // serves as its own code and name, with EUR.
  const Case cases[] = {
      {" nl ", " NL ", "NL", "Nederland", "EUR"},
      {"be", "BE", "BE", "Belgi\u00eb", "EUR"},
      {"GB", "GB", "GB", "United Kingdom", "GBP"},
      {"UK", "UK", "GB", "United Kingdom", "GBP"},
      {"us", "US", "US", "United States", "USD"},
      {"deu", "DEU", "DEU", "DEU", "EUR"},  // three letters: the fallback row
      {"se", "SE", "SE", "SE", "EUR"},      // not in the table
      {"", "", "", "", "EUR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("stored \"") + c.stored + "\"");
    put("acme", "country_code", c.stored);
    const Json body = profile_for("acme");
    EXPECT_EQ(body["company_id"], "acme");
    EXPECT_EQ(body["active_country_code"], c.active);
    EXPECT_EQ(body["profile"]["country_code"], c.code);
    EXPECT_EQ(body["profile"]["country_name"], c.name);
    EXPECT_EQ(body["profile"]["currency"], c.currency);
  }
}

TEST_F(CountryProfile, WholeAnswerOfTheDefaultAndOfTheFallback) {
  put("default", "country_code", "NL");
  // Both answers below end in this same list: it does not depend on the chosen country.
  const std::string available =
      R"("available":[{"code":"NL","name":"Nederland","status":"production"},)"
      R"({"code":"BE","name":"België","status":"planned"},{"code":"DE","name":"Deutschland","status":"planned"},)"
      R"({"code":"FR","name":"France","status":"planned"},{"code":"GB","name":"United Kingdom","status":"planned"},)"
      R"({"code":"US","name":"United States","status":"planned"}])";
  // acme has no row yet, so default's NL is used while company_id stays acme.
  EXPECT_EQ(profile_for("acme").dump(),
            R"({"company_id":"acme","active_country_code":"NL","profile":{"country_code":"NL",)"
            R"("country_name":"Nederland","currency":"EUR","locale_default":"nl-NL","tax_module":"nl_ob",)"
            R"("tax_module_status":"production","audit_export":"xaf_3_2","audit_export_status":"production",)"
            R"("legal_forms":["eenmanszaak","vof","maatschap","cv","bv","nv","stichting","vereniging",)"
            R"("cooperatie"],"account_code_preset":"nl_decimaalstelsel"},)" +
                available + "}");
  // From here acme's own row wins over default's NL, and the unknown code brings the fallback
  // profile.
  put("acme", "country_code", "xyz");
  EXPECT_EQ(profile_for("acme").dump(),
            R"({"company_id":"acme","active_country_code":"XYZ","profile":{"country_code":"XYZ",)"
            R"("country_name":"XYZ","currency":"EUR","locale_default":"en-GB","tax_module":"none",)"
            R"("tax_module_status":"none","audit_export":"none","audit_export_status":"none","legal_forms":[],)"
            R"("account_code_preset":"generic"},)" +
                available + "}");
}

TEST_F(CountryProfile, ACompanyWithoutItsOwnRowFollowsTheDefaultCompany) {
  put("default", "country_code", "DE");
  EXPECT_EQ(profile_for("acme")["profile"]["country_code"], "DE");
  // With no company in the query the answer is for "default" itself.
  const HttpResponse no_query = get_as(bob, "/api/v1/settings/country-profile");
  EXPECT_EQ(body_of(no_query)["company_id"], "default");
  EXPECT_EQ(body_of(no_query)["profile"]["legal_forms"].size(), 8u);
}

TEST_F(CountryProfile, AStorageFailureGivesTheDutchProfile) {
  // Both rows say FR, so NL in the answer cannot have come from storage. They must be stored
  // before the table is renamed.
  put("acme", "country_code", "FR");
  put("default", "country_code", "FR");
  // The settings table gone from under the server: the read fails and counts as missing.
  storage::execute(*db.storage.acquire(), "ALTER TABLE settings RENAME TO settings_away");
  const Json body = profile_for("acme");
  EXPECT_EQ(body["active_country_code"], "NL");
  EXPECT_EQ(body["profile"]["country_code"], "NL");
}

TEST_F(CountryProfile, ARepeatedCompanyIsRefusedBeforeTheHandler) {
  // Giving the same value twice does not help: the repetition itself is refused.
  const HttpResponse reply = get_as(bob, "/api/v1/settings/country-profile?company_id=acme&company_id=acme");
  EXPECT_EQ(reply.status, 400);
  EXPECT_TRUE(reply.body.starts_with("Failed to deserialize query string: ")) << reply.body;
}

}  // namespace
}  // namespace brevanto::testing
