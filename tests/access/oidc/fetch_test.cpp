/*
 * Checks the fetching of provider endpoints: which addresses are refused, how long it waits, how
 * large an answer may be, and how the environment switches the test setting on. Local servers with
 * canned answers stand at the other end. Since they use plain http on loopback, the tests that
 * need an answer or a timeout pass test_setting().
 */
#include <gtest/gtest.h>

#include <chrono>

#include "access/oidc/error.h"
#include "access/oidc/fetch.h"
#include "support/raw_server.h"

namespace brevanto::oidc {
namespace {

using testing::RawServer;

// Admits loopback endpoints and cuts both time limits to half a second, so a server that stays
// silent does not hold up the run.
FetchOptions test_setting() {
  FetchOptions options;
  options.allow_loopback_test_endpoints = true;
  options.connect_timeout = std::chrono::milliseconds(500);
  options.total_timeout = std::chrono::milliseconds(500);
  return options;
}

// Turns the outcome into text: the reason of the error, or "fetched" if none was thrown, so an
// unexpected success shows up as a plain mismatch.
std::string refusal(const std::string& url, const FetchOptions& options) {
  try {
    fetch(net::Request{"GET", url, {}, {}}, options);
  } catch (const Error& e) {
    return e.what();
  }
  return "fetched";
}

TEST(Fetch, RefusesPlainHttpLocalAndPrivateEndpointsBeforeConnecting) {
  RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  const FetchOptions strict;
  // The server is both plain http and local; the scheme is what gets reported, so it is checked
  // before the host.
  EXPECT_EQ(refusal(server.url(), strict), "endpoint is not https: http");
  EXPECT_EQ(refusal("https://127.0.0.1:" + std::to_string(server.port()) + "/", strict),
            "endpoint host 127.0.0.1 resolves to a local or private address");
  EXPECT_EQ(refusal("https://localhost:1/", strict), "endpoint host localhost resolves to a local or private address");
  EXPECT_EQ(refusal("https://[::1]:1/", strict), "endpoint host [::1] resolves to a local or private address");
  // The test setting opens loopback only: a private address stays refused, and so does a scheme
  // such as ftp.
  EXPECT_EQ(refusal("https://10.0.0.1/", test_setting()), "endpoint host 10.0.0.1 resolves to a local or private address");
  EXPECT_EQ(refusal("ftp://example.com/", test_setting()), "endpoint is not https: ftp");
  EXPECT_EQ(refusal("/relative", strict), "invalid endpoint URL: relative URL without a base");
  // With the test setting the same stub answers.
  const net::Response answer = fetch(net::Request{"GET", server.url(), {}, {}}, test_setting());
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "{}");
}

TEST(Fetch, AProviderThatNeverAnswersEndsAtTheTotalTimeLimit) {
  RawServer silent;
  const auto started = std::chrono::steady_clock::now();
  const std::string reason = refusal(silent.url(), test_setting());
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_NE(reason.find("failed"), std::string::npos) << reason;
  EXPECT_NE(reason.find("timed out"), std::string::npos) << reason;
  // Far above the limit of 500 ms to allow for a slow machine, yet low enough to fail if the limit
  // had no effect.
  EXPECT_LT(waited, std::chrono::seconds(3));
}

TEST(Fetch, RedirectsAreNotFollowedAndLargeAnswersRefused) {
  // The target is a private address, so following the redirect could not end in the 302 expected
  // here.
  RawServer redirect("HTTP/1.1 302 Found\r\nLocation: http://10.0.0.1/\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(fetch(net::Request{"GET", redirect.url(), {}, {}}, test_setting()).status, 302);

  FetchOptions small = test_setting();
  // The body of 64 bytes is well over this limit.
  small.max_answer_bytes = 16;
  RawServer large("HTTP/1.1 200 OK\r\nContent-Length: 64\r\nConnection: close\r\n\r\n" + std::string(64, 'x'));
  EXPECT_EQ(refusal(large.url(), small), "answer larger than 16 bytes");
}

TEST(Fetch, TheEnvironmentVariableTurnsTheTestSettingOn) {
  // The variable may be inherited from the shell, so it is cleared before the default is checked.
  ASSERT_EQ(unsetenv(kInsecureTestEndpointsVariable), 0);
  EXPECT_FALSE(fetch_options_from_env().allow_loopback_test_endpoints);
  // Only the value "1" turns the setting on; "yes" leaves it off.
  ASSERT_EQ(setenv(kInsecureTestEndpointsVariable, "yes", 1), 0);
  EXPECT_FALSE(fetch_options_from_env().allow_loopback_test_endpoints);
  ASSERT_EQ(setenv(kInsecureTestEndpointsVariable, "1", 1), 0);
  EXPECT_TRUE(fetch_options_from_env().allow_loopback_test_endpoints);
  // The environment belongs to the whole process, so later tests would otherwise see the setting.
  unsetenv(kInsecureTestEndpointsVariable);
}

}  // namespace
}  // namespace brevanto::oidc
