/*
 * Runs lookup against an HTTP stub inside the test process and checks either the JSON it returns
 * or the DomainError it throws. A test sets the stub's answer first, calls lookup with options
 * that point at the stub, and then reads back which requests arrived. The refusals fall into two
 * kinds: an HTTP status other than success gives Validation, while an unreadable body, a failed
 * connection, a timeout or a bad address gives Storage. The last test leaves the stub out and
 * reads the client's options from the environment.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "core/error.h"
#include "relations/kvk/client.h"
#include "relations/kvk/wire.h"
#include "support/http_stub.h"

namespace brevanto::kvk {
namespace {

using testing::HttpStub;

constexpr const char* kKey = "l7xx-secret-register-key";

class KvkClient : public ::testing::Test {
 protected:
  // The override leads the client to the stub, so the https address that the tests pass to lookup
  // is never contacted. The limit of 3 s keeps a stuck request from blocking the run.
  ClientOptions options(const std::string& path = "/api/v1/zoeken") const {
    ClientOptions o;
    o.base_url_override = stub.url(path);
    o.total_timeout = std::chrono::milliseconds(3'000);
    return o;
  }
  std::string lookup_on_stub() const {
    return json::to_json(lookup("12345678", kKey, "https://unused.test", options()));
  }
  // The error of a lookup that must fail.
  core::DomainError failure(const ClientOptions& o, const std::string& api_url = "https://unused.test") const {
    try {
      lookup("12345678", kKey, api_url, o);
    } catch (const core::DomainError& e) {
      return e;
    }
    // Reached only when lookup returned normally. It is thrown outside the try block and is no
    // DomainError, so it leaves the helper and fails the test.
    throw std::runtime_error("the lookup did not fail");
  }

  // GoogleTest builds a new fixture for each test, so the recorded requests start out empty.
  HttpStub stub;
};

TEST_F(KvkClient, AsksTheRegisterWithTheKeyAndAnswersTheFirstResult) {
  // The house number is a JSON number here and must be joined to the street as text: "Markt" and 3
  // become "Markt 3".
  stub.answer(200, R"({"pagina":1,"resultaten":[{"kvkNummer":"12345678","handelsnaam":"Bakkerij De Zon",)"
                   R"("rechtsvorm":"Eenmanszaak","adressen":[{"type":"bezoekadres","straatnaam":"Markt",)"
                   R"("huisnummer":3,"postcode":"2611 GS","plaats":"Delft","land":"Nederland"}]}]})");
  EXPECT_EQ(lookup_on_stub(),
            R"({"kvk_nummer":"12345678","naam":"Bakkerij De Zon","rechtsvorm":"Eenmanszaak",)"
            R"("straat":"Markt 3","postcode":"2611 GS","plaats":"Delft","land":"Nederland"})");
  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/v1/zoeken?kvkNummer=12345678");
  // Comparing the whole list also proves that the header was sent exactly once.
  EXPECT_EQ(requests[0].header_values("apikey"), std::vector<std::string>{kKey});
}

TEST_F(KvkClient, ResultsUnderEmbeddedAndATrailingSlash) {
  // The record carries no number of its own, so the kvk_nummer in the answer has to come from the
  // argument. Fields the register leaves out are absent from the output, not empty.
  stub.answer(200, R"({"_embedded":{"resultaten":[{"naam":"Onder BV"}]}})");
  EXPECT_EQ(json::to_json(lookup("12345678", kKey, "https://unused.test", options("/api/v1/zoeken//"))),
            R"({"kvk_nummer":"12345678","naam":"Onder BV"})");
  EXPECT_EQ(stub.requests().at(0).target, "/api/v1/zoeken?kvkNummer=12345678");
}

TEST_F(KvkClient, OtherStatusesBecomeKeyedRefusalsWithStatusAndBodyStart) {
  struct Case {
    int status;
    std::string body;
    std::string text;
  };
  // The cut must give 150 + 1 + 49 = 200 characters. Counting bytes would keep only 48 of the y's,
  // because the accented letter takes two.
  const std::string long_body = std::string(150, 'x') + "\u00e9" + std::string(349, 'y');  // 500 characters
  const Case cases[] = {
      {401, "Unauthorized", "error.kvk.api_key_invalid|status=401 Unauthorized&body=Unauthorized"},
      {403, "", "error.kvk.api_key_invalid|status=403 Forbidden&body="},
      // 200 characters, not bytes: the two-byte letter counts once
      {404, long_body,
       "error.kvk.not_found|status=404 Not Found&body=" + std::string(150, 'x') + "\u00e9" + std::string(49, 'y')},
      {500, R"({"fout":"intern"})",
       R"(error.kvk.lookup_failed|status=500 Internal Server Error&body={"fout":"intern"})"},
      {302, "", "error.kvk.lookup_failed|status=302 Found&body="},
      {599, "?", "error.kvk.lookup_failed|status=599 <unknown status code>&body=?"},
  };
  for (const Case& c : cases) {
    stub.answer(c.status, c.body, "text/plain");
    const core::DomainError e = failure(options());
    EXPECT_EQ(e.kind(), core::DomainError::Kind::Validation) << c.status;
    EXPECT_EQ(e.text(), c.text) << c.status;
  }
}

TEST_F(KvkClient, SuccessBodyThatIsNotJsonIsAStorageFailure) {
  // A status of 200 is not enough: the body still has to parse, and here the failure is a Storage
  // error rather than a refusal.
  stub.answer(200, "<html>onderhoud</html>", "text/html");
  const core::DomainError e = failure(options());
  EXPECT_EQ(e.kind(), core::DomainError::Kind::Storage);
  EXPECT_TRUE(e.text().starts_with("kvk parse: ")) << e.text();
}

TEST_F(KvkClient, TimesOutWithinItsLimit) {
  stub.hold();
  ClientOptions o = options();
  // Shorter than the fixture's 3 s, so the elapsed time checked below also shows that this limit
  // was the one applied.
  o.total_timeout = std::chrono::milliseconds(300);
  const auto started = std::chrono::steady_clock::now();
  const core::DomainError e = failure(o);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_EQ(e.kind(), core::DomainError::Kind::Storage);
  EXPECT_TRUE(e.text().starts_with("kvk lookup failed: ")) << e.text();
  EXPECT_NE(e.text().find("timed out"), std::string::npos) << e.text();
}

TEST_F(KvkClient, ConnectionRefusedIsALookupFailure) {
  // Starts from default options because the address must be that of the stub closed below, not the
  // fixture's running one.
  ClientOptions o;
  {
    HttpStub closed;
    o.base_url_override = closed.url();
  }  // stopped: nothing listens on its port any more
  const core::DomainError e = failure(o);
  EXPECT_EQ(e.kind(), core::DomainError::Kind::Storage);
  EXPECT_TRUE(e.text().starts_with("kvk lookup failed: ")) << e.text();
}

TEST_F(KvkClient, NoErrorTextCarriesTheKey) {
  const std::string key(kKey);
  // The body repeats the key twice, so masking only the first occurrence would fail the
  // comparison.
  stub.answer(401, "Invalid apikey " + key + " (apikey=" + key + ")", "text/plain");
  EXPECT_EQ(failure(options()).text(),
            "error.kvk.api_key_invalid|status=401 Unauthorized&body=Invalid apikey *** (apikey=***)");

  stub.answer(200, "\"" + key + " is not valid", "text/plain");  // the parser quotes what it read
  const std::string parse = failure(options()).text();
  EXPECT_TRUE(parse.starts_with("kvk parse: ")) << parse;
  EXPECT_EQ(parse.find(key), std::string::npos) << parse;
  // A message without any quoted text would pass the check above too; the asterisks show that the
  // key was there and was masked.
  EXPECT_NE(parse.find("***"), std::string::npos) << parse;
}

TEST_F(KvkClient, StoredAddressMustBeHttpsOutsideTheTestSetting) {
  // Default options hold no override, so the address argument is the one that gets checked. The
  // stub's own address is plain http and is refused like the other two.
  for (const std::string& url : {stub.url(), std::string("ftp://register.test/zoeken"), std::string("zoeken")}) {
    const core::DomainError e = failure(ClientOptions{}, url);
    EXPECT_EQ(e.kind(), core::DomainError::Kind::Storage);
    EXPECT_EQ(e.text(), "kvk_api_url is not an https address");
  }
  // The stub was reachable at the first address, so an empty record shows that the refusal came
  // before any connection.
  EXPECT_TRUE(stub.requests().empty());
}

TEST_F(KvkClient, KeyWithALineBreakIsNeverSent) {
  try {
    // A line break ends an HTTP header line, so the rest of this key would become a header of its
    // own. The error names the setting but does not repeat its value.
    lookup("12345678", "abc\r\nX-Injected: 1", "https://unused.test", options());
    ADD_FAILURE() << "no error";
  } catch (const core::DomainError& e) {
    EXPECT_EQ(e.text(), "kvk_api_key contains control characters");
  }
  EXPECT_TRUE(stub.requests().empty());
}

// Environment variables belong to the whole process, so the test clears the variable before it
// starts and again before it reads the defaults.
TEST(KvkClientOptions, TestAddressOnlyFromTheInstallation) {
  ::unsetenv(kBaseUrlOverrideVariable);
  EXPECT_FALSE(client_options_from_env().base_url_override);
  ::setenv(kBaseUrlOverrideVariable, "", 1);
  // An empty value counts as not set, rather than as an empty address.
  EXPECT_FALSE(client_options_from_env().base_url_override);
  ::setenv(kBaseUrlOverrideVariable, "http://127.0.0.1:9/zoeken", 1);
  EXPECT_EQ(client_options_from_env().base_url_override, "http://127.0.0.1:9/zoeken");
  ::unsetenv(kBaseUrlOverrideVariable);
  const ClientOptions defaults = client_options_from_env();
  EXPECT_EQ(defaults.total_timeout, std::chrono::seconds(15));
  EXPECT_GT(defaults.connect_timeout, std::chrono::milliseconds(0));
  EXPECT_LE(defaults.connect_timeout, defaults.total_timeout);
}

}  // namespace
}  // namespace brevanto::kvk
