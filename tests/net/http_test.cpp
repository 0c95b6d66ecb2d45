/*
 * Drives fetch against raw servers on loopback and checks both sides of each exchange: the
 * Response or Error the caller gets, and the request bytes the server recorded. A test builds a
 * canned reply with answer, relaxes the options with to_stub and tightens the one setting it is
 * about. Refusals go through failure_of, which reduces a thrown Error to its kind. An empty
 * request list afterwards shows that a refusal came before anything was sent, or that a redirect
 * was not followed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "core/version.h"
#include "net/http.h"
#include "support/raw_server.h"

namespace brevanto::net {
namespace {

using testing::RawServer;

// Content-Length is computed from the body, so the two cannot disagree. Extra headers are pasted
// in as they are, and each must end in its own CRLF or it would run into the Connection line.
std::string answer(const std::string& status, const std::string& body, const std::string& headers = "") {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
         "Connection: close\r\n\r\n" + body;
}

// A plain-http stub on loopback is reached with https_only off and no address check.
Options to_stub() {
  Options options;
  options.https_only = false;
  options.address_check = AddressCheck::None;
  return options;
}

// Errors of other types pass through and fail the test. The throw for a call that succeeds stands
// outside the try block, so it cannot be taken for the expected failure.
Error::Kind failure_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.kind();
  }
  throw std::runtime_error("the request did not fail");
}

TEST(Fetch, AnswersStatusHeadersAndBodyAndSendsTheUserAgent) {
  // X-Request-Id has spaces on both sides of its value; the header lookup below must return it
  // trimmed, and must find names whatever their case.
  RawServer server(answer("200 OK", R"({"ok":true})", "Content-Type: application/json\r\nX-Request-Id:  r-1 \r\n"));
  const Response response = fetch(Request{"GET", server.url("/status?x=1"), {"Accept: application/json"}, {}}, to_stub());
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"ok":true})");
  EXPECT_EQ(response.header("content-type"), "application/json");
  EXPECT_EQ(response.header("X-REQUEST-ID"), "r-1");
  EXPECT_FALSE(response.header("location"));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("GET /status?x=1 HTTP/1.1\r\n")) << requests[0];
  EXPECT_NE(requests[0].find("\r\nUser-Agent: Brevanto/" + std::string(kVersion) + "\r\n"), std::string::npos);
  EXPECT_NE(requests[0].find("\r\nAccept: application/json\r\n"), std::string::npos);
}

TEST(Fetch, SendsTheBodyWithTheMethod) {
  for (const std::string method : {"POST", "PUT", "DELETE"}) {
    // A new server for each method keeps the request count at one per round.
    RawServer server(answer("201 Created", ""));
    const Request request{method, server.url("/items"), {"Content-Type: application/json"}, R"({"a":1})"};
    EXPECT_EQ(fetch(request, to_stub()).status, 201) << method;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << method;
    EXPECT_TRUE(requests[0].starts_with(method + " /items HTTP/1.1\r\n")) << requests[0];
    // {"a":1} is 7 bytes long.
    EXPECT_NE(requests[0].find("\r\nContent-Length: 7\r\n"), std::string::npos) << requests[0];
    EXPECT_TRUE(requests[0].ends_with("\r\n\r\n{\"a\":1}")) << requests[0];
  }
}

TEST(Fetch, RedirectsComeBackAsTheyAre) {
  RawServer target(answer("200 OK", "moved here"));
  RawServer redirect(answer("302 Found", "", "Location: " + target.url() + "\r\n"));
  const Response response = fetch(Request{"GET", redirect.url(), {}, {}}, to_stub());
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(response.header("location"), target.url());
  // The first server hands out this address, so a client that followed the redirect would have
  // left a request here.
  EXPECT_TRUE(target.requests().empty());
}

TEST(Fetch, AnswersBeyondTheCapAreRefused) {
  Options small = to_stub();
  small.max_response_bytes = 64;
  // A body of exactly 64 bytes passes. The status line and headers of this answer take another 58
  // bytes, so the cap does not count them together with the body.
  RawServer fits(answer("200 OK", std::string(64, 'x')));
  EXPECT_EQ(fetch(Request{"GET", fits.url(), {}, {}}, small).body, std::string(64, 'x'));

  RawServer large(answer("200 OK", std::string(65, 'x')));
  EXPECT_EQ(failure_of([&] { fetch(Request{"GET", large.url(), {}, {}}, small); }), Error::Kind::TooLarge);

  // The body is empty here: the 100-byte filler alone takes the headers past 64 bytes, so headers
  // are capped too.
  RawServer long_headers(answer("200 OK", "", "X-Filler: " + std::string(100, 'x') + "\r\n"));
  EXPECT_EQ(failure_of([&] { fetch(Request{"GET", long_headers.url(), {}, {}}, small); }), Error::Kind::TooLarge);
}

TEST(Fetch, AServerThatNeverAnswersEndsAtTheTimeLimit) {
  // A server built without an answer stays silent, which leaves the total timeout as the way out.
  RawServer silent;
  Options options = to_stub();
  options.total_timeout = std::chrono::milliseconds(200);
  try {
    fetch(Request{"GET", silent.url(), {}, {}}, options);
    ADD_FAILURE() << "answered";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), Error::Kind::Failed);
    EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
  }
}

TEST(Fetch, HttpsOnlyRefusesAnyOtherAddressBeforeSending) {
  RawServer server(answer("200 OK", "{}"));
  Options options = to_stub();
  options.https_only = true;
  // The first address has a live server behind it, so the empty request list below proves
  // something. The others cover an upper-case scheme, another scheme and no scheme at all.
  for (const std::string& url : {server.url(), std::string("HTTP://127.0.0.1:1/"), std::string("ftp://127.0.0.1:1/"),
                                 std::string("127.0.0.1:1/")}) {
    EXPECT_EQ(failure_of([&] { fetch(Request{"GET", url, {}, {}}, options); }), Error::Kind::NotHttps) << url;
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(is_https("HTTPS://register.test/"));
  EXPECT_FALSE(is_https("http://register.test/"));
}

TEST(Fetch, TheAddressCheckRefusesLoopbackUnlessItIsAdmitted) {
  RawServer server(answer("200 OK", "{}"));
  Options options = to_stub();
  const std::string https_url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
  options.address_check = AddressCheck::PublicOnly;
  for (const std::string& url :
       {server.url(), https_url, std::string("https://localhost:1/"), std::string("https://[::1]:1/"),
        "https://[::ffff:127.0.0.1]:" + std::to_string(server.port()) + "/", std::string("https://169.254.169.254/"),
        std::string("https://[::ffff:a9fe:a9fe]/")}) {
    EXPECT_EQ(failure_of([&] { fetch(Request{"GET", url, {}, {}}, options); }), Error::Kind::AddressRefused) << url;
  }
  EXPECT_TRUE(server.requests().empty());

  options.address_check = AddressCheck::PublicOrLoopback;
  EXPECT_EQ(fetch(Request{"GET", server.url(), {}, {}}, options).status, 200);
  options.address_check = AddressCheck::None;
  EXPECT_EQ(fetch(Request{"GET", server.url(), {}, {}}, options).status, 200);
  // One request for each of the two admitting settings; the refused calls added none.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(Fetch, NoProxyIsUsed) {
  RawServer server(answer("200 OK", "direct"));
  // Nothing listens on port 1: a request through the proxy would fail.
  ASSERT_EQ(setenv("http_proxy", "http://127.0.0.1:1", 1), 0);
  // The environment belongs to the whole process, so both variables are removed right after the
  // fetch, before the check, to keep them from later tests.
  ASSERT_EQ(setenv("ALL_PROXY", "http://127.0.0.1:1", 1), 0);
  const Response response = fetch(Request{"GET", server.url(), {}, {}}, to_stub());
  unsetenv("http_proxy");
  unsetenv("ALL_PROXY");
  EXPECT_EQ(response.body, "direct");
}

}  // namespace
}  // namespace brevanto::net
