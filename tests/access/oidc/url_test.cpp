/*
 * Pins down parse_url, discovery_url and form_encode with inputs and their exact results. Inputs
 * of parse_url either yield a normalised text or throw a UrlError whose reason is compared word
 * for word, so rewording a message breaks these tests.
 */
#include <gtest/gtest.h>

#include "access/oidc/client.h"
#include "access/oidc/url.h"

namespace brevanto::oidc {
namespace {

TEST(Url, NormalisedFormOfAbsoluteUrls) {
  // A port is dropped only when it is the default of its scheme: 443 for https and 80 for http go,
  // 8080 stays. Dot segments are resolved, so /a/./b/../c loses b and becomes /a/c. A scheme
  // without a host, as in myapp:, keeps the case of its path.
  const std::pair<const char*, const char*> cases[] = {
      {"HTTPS://Login.Example.COM", "https://login.example.com/"},
      {"https://login.example.com:443/realm", "https://login.example.com/realm"},
      {"http://app.example:80", "http://app.example/"},
      {"http://app.example:8080/cb?x=1#top", "http://app.example:8080/cb?x=1#top"},
      {"  https://a.example/a/./b/../c  ", "https://a.example/a/c"},
      {"https://a.example/with space", "https://a.example/with%20space"},
      {"https:\\\\a.example\\cb", "https://a.example/cb"},
      {"http://[::1]:9000/cb", "http://[::1]:9000/cb"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"https://user:pw@a.example/", "https://user:pw@a.example/"},
      {"myapp:Callback/Path", "myapp:Callback/Path"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(parse_url(input).text(), expected) << input;
  }
}

TEST(Url, RefusesWhatIsNoAbsoluteUrl) {
  // The reason shows how far reading got. A scheme must start with a letter, so "1https:" counts
  // as relative; 99999 exceeds the highest port, 65535, and 8o is no number, and both give the
  // port reason.
  const std::pair<const char*, const char*> cases[] = {
      {"/api/v1/oauth/callback", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"1https://a.example", "relative URL without a base"},
      {"https://", "empty host"},
      {"https://a.example:99999/", "invalid port number"},
      {"https://a.example:8o/", "invalid port number"},
      {"https://a b.example/", "invalid domain character"},
      {"https://[zz]/", "invalid IPv6 address"},
      {"https://bücher.example/", "host outside ASCII is not supported"},
  };
  for (const auto& [input, reason] : cases) {
    try {
      parse_url(input);
      ADD_FAILURE() << input << " was read";
    } catch (const UrlError& e) {
      EXPECT_EQ(std::string(e.what()), reason) << input;
    }
  }
}

TEST(Url, DiscoveryAddressAppendsTheWellKnownPath) {
  // The path of the issuer is kept in front of the well-known part, a trailing slash is not
  // doubled, and query and fragment are dropped, so /realms/a/?x=1#f gives the same address as
  // /realms/a.
  const std::pair<const char*, const char*> cases[] = {
      {"https://id.example", "https://id.example/.well-known/openid-configuration"},
      {"https://id.example/", "https://id.example/.well-known/openid-configuration"},
      {"https://id.example/realms/a", "https://id.example/realms/a/.well-known/openid-configuration"},
      {"https://id.example/realms/a/?x=1#f", "https://id.example/realms/a/.well-known/openid-configuration"},
  };
  for (const auto& [issuer, expected] : cases) EXPECT_EQ(discovery_url(issuer), expected) << issuer;
}

TEST(Url, FormEncoding) {
  EXPECT_EQ(form_encode("openid email profile"), "openid+email+profile");
  // Form encoding differs from URI percent-encoding: a space becomes a plus, the asterisk stays
  // and the tilde is escaped.
  EXPECT_EQ(form_encode("p|1a-._*~"), "p%7C1a-._*%7E");
  EXPECT_EQ(form_encode("http://h/cb?a=b&c"), "http%3A%2F%2Fh%2Fcb%3Fa%3Db%26c");
}

}  // namespace
}  // namespace brevanto::oidc
