/*
 * Checks the client side of the OpenID Connect code flow: the PKCE pair, the authorization URL and
 * the building of a client from an issuer's discovery document. The first two work on plain
 * values, while the discovery cases run against a local server with canned answers. Errors are
 * compared by their whole text, whose prefix tells whether the issuer, the redirect URI or
 * discovery was at fault.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "access/oidc/client.h"
#include "access/oidc/error.h"
#include "core/base64.h"
#include "support/raw_server.h"

namespace brevanto::oidc {
namespace {

TEST(Pkce, VerifierAndS256Challenge) {
  const PkcePair a = new_pkce_pair();
  const PkcePair b = new_pkce_pair();
  // 32 bytes are 256 bits; at 6 bits a character, base64url without padding needs 43 characters. A
  // SHA-256 digest is 32 bytes too, hence the same length for the challenge.
  EXPECT_EQ(a.code_verifier.size(), 43u);
  EXPECT_EQ(a.code_challenge.size(), 43u);
  EXPECT_EQ(a.method, "S256");
  EXPECT_NE(a.code_verifier, b.code_verifier);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // The digest is taken over the verifier's 43 characters, not over the 32 bytes they decode to.
  EVP_Digest(a.code_verifier.data(), a.code_verifier.size(), digest, &size, EVP_sha256(), nullptr);
  EXPECT_EQ(a.code_challenge, core::base64url_encode(std::string_view(reinterpret_cast<char*>(digest), size)));
  EXPECT_EQ(core::base64url_decode(a.code_verifier)->size(), 32u);
}

TEST(AuthorizationUrl, AppendsTheCodeFlowRequestInOrder) {
  OidcClient client;
  // The endpoint already has a query, so the parameters must be joined on with "&" and tenant must
  // survive.
  client.metadata.authorization_endpoint = "https://id.example/authorize?tenant=t1";
  client.client_id = "my client";
  client.redirect_uri = "https://app.example/api/v1/oauth/callback";
  client.pkce = new_pkce_pair();
  // Values are form-encoded: a space becomes "+", "|" becomes %7C, and the colon and slashes of
  // the redirect URI become %3A and %2F.
  EXPECT_EQ(authorization_url(client, "openid email", "p1|abc"),
            "https://id.example/authorize?tenant=t1&response_type=code&client_id=my+client&redirect_uri=https%3A%2F%2F"
            "app.example%2Fapi%2Fv1%2Foauth%2Fcallback&code_challenge=" +
                client.pkce.code_challenge + "&code_challenge_method=S256&scope=openid+email&state=p1%7Cabc");
  // Without a query of its own the endpoint gets a "?" first.
  client.metadata.authorization_endpoint = "https://id.example/authorize";
  EXPECT_TRUE(authorization_url(client, "openid", "s").starts_with("https://id.example/authorize?response_type=code&"));
}

TEST(BuildClient, ReportsUnreadableAddressesWithTheirPrefix) {
  const FetchOptions options;
  // Each case is an issuer and a redirect URI, then the error. The second expects the complaint
  // about the redirect URI although discovery at id.example could not succeed either, so that
  // address is checked first.
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"not a url", "https://app.example/cb"}, "Invalid issuer URL: relative URL without a base"},
      {{"https://id.example", "/api/v1/oauth/callback"}, "Invalid redirect URI: relative URL without a base"},
      {{"https://127.0.0.1", "https://app.example/cb"},
       "OIDC discovery error: endpoint host 127.0.0.1 resolves to a local or private address"},
  };
  for (const auto& [input, expected] : cases) {
    try {
      build_oidc_client(input.first, "c", "s", input.second, options);
      ADD_FAILURE() << input.first;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

TEST(BuildClient, DiscoveryDocumentsThatCannotBeUsed) {
  FetchOptions options;
  // Needed because the server speaks plain http on a loopback address, which is refused otherwise.
  options.allow_loopback_test_endpoints = true;
  const auto answer = [](const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  };
  // The cases get one step further each time: the status, the JSON type, a missing member, and a
  // member that is present but not an absolute URL.
  const std::pair<std::string, std::string> cases[] = {
      {answer("404 Not Found", ""), "OIDC discovery error: discovery document answered HTTP status 404"},
      {answer("200 OK", "[]"), "OIDC discovery error: discovery document is not a JSON object"},
      {answer("200 OK", R"({"issuer":"x"})"), "OIDC discovery error: discovery document has no authorization_endpoint"},
      {answer("200 OK", R"({"issuer":"x","authorization_endpoint":"/a","jwks_uri":"https://k.example"})"),
       "OIDC discovery error: discovery document has an unreadable authorization_endpoint: relative URL without a base"},
  };
  for (const auto& [canned, expected] : cases) {
    // A new server for each case, since its answer is fixed when it is made.
    testing::RawServer server(canned);
    try {
      build_oidc_client(server.url(), "c", "s", "https://app.example/cb", options);
      ADD_FAILURE() << expected;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

}  // namespace
}  // namespace brevanto::oidc
