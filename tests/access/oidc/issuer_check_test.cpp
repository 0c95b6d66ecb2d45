/*
 * Checks which issuer URLs are let through, with and without the test setting. The cases go
 * through accepted(), which turns the outcome into a bool and also makes sure that each refusal
 * carries the same kind and text.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "access/oidc/client.h"

namespace brevanto::oidc {
namespace {

// A refusal with another kind or text fails the test even though the result is still false.
bool accepted(const std::string& url, bool test_setting = false) {
  FetchOptions options;
  options.allow_loopback_test_endpoints = test_setting;
  try {
    check_issuer_url(url, options);
    return true;
  } catch (const core::DomainError& e) {
    EXPECT_EQ(e.kind(), core::DomainError::Kind::Validation);
    EXPECT_EQ(e.text(), "error.oauth.invalid_issuer_url");
    return false;
  }
}

TEST(IssuerCheck, AcceptsOnlyHttpsToHostsThatAreNotLocalOrPrivate) {
  const std::pair<const char*, bool> cases[] = {
      {"https://login.example.com", true},
      {"https://login.example.com:8443/realm", true},
      {"https://172.15.0.1/", true},
      {"https://172.32.0.1/", true},
      {"https://8.8.8.8/", true},
      {"http://login.example.com", false},
      {"HTTPS://login.example.com", false},
      {"https://", false},
      {"https:///path", false},
      {"https://localhost/", false},
      {"https://LOCALHOST:8443/", false},
      {"https://app.localhost/", false},
      {"https://printer.local/", false},
      {"https://svc.internal/", false},
      {"https://127.0.0.1/", false},
      {"https://10.1.2.3/", false},
      {"https://10.example.com/", false},
      {"https://0.0.0.0/", false},
      {"https://192.168.1.1/", false},
      {"https://169.254.169.254/", false},
      {"https://172.16.0.1/", false},
      {"https://172.31.255.1/", false},
      {"https://172.20/", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(accepted(url), expected) << url;
}

TEST(IssuerCheck, TheTestSettingAdmitsLoopbackAddressesAlone) {
  // Loopback must be written as an address: the name localhost stays refused, as does a private
  // address over https.
  EXPECT_TRUE(accepted("http://127.0.0.1:8123", true));
  EXPECT_TRUE(accepted("http://[::1]:8123/realm", true));
  EXPECT_FALSE(accepted("http://127.0.0.1:8123", false));
  EXPECT_FALSE(accepted("http://login.example.com", true));
  EXPECT_FALSE(accepted("https://10.0.0.1", true));
  EXPECT_FALSE(accepted("http://localhost:8123", true));
}

}  // namespace
}  // namespace brevanto::oidc
