#pragma once
// A local identity provider for tests, on 127.0.0.1 and a free port: discovery document, key
// set (an RSA key made at test time) and a token endpoint that checks the Basic header, the
// form and the PKCE verifier before it answers with a signed ID token. The browser's visit to
// the authorization endpoint is authorize(): it checks the request and hands out a code.
// Tests change the ID tokens through make_token to get wrong ones on purpose.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/oidc_keys.h"

namespace brevanto::testing {

struct StubAuthorization {
  std::string code;
  std::string state;
  std::string redirect_uri;
};

struct StubTokenRequest {
  std::string authorization;
  std::string content_type;
  std::string accept;
  std::string body;
};

class OidcStub {
 public:
  OidcStub(std::string client_id, std::string client_secret);
  ~OidcStub();

  std::string issuer() const;  // "http://127.0.0.1:<port>"
  const OidcKey& key() const { return key_; }

  // The claims of the next ID tokens besides iss, aud and exp (which the stub fills in).
  void set_subject(nlohmann::json claims);
  // Builds the ID token from the header ({"alg": "RS256", "kid": ...}) and full claims; by
  // default signs them with key(). Replace it to hand out wrong tokens; an empty text leaves
  // the ID token out of the answer.
  void set_token_maker(std::function<std::string(nlohmann::json header, nlohmann::json claims)> maker);
  // The key set served at jwks_uri; by default key()'s JWK alone.
  void set_key_set(nlohmann::json key_set);
  // Members of the discovery document to replace.
  void set_discovery_override(nlohmann::json members);

  // Answers an authorization URL as a provider whose user signed in. Throws std::runtime_error
  // when the request is not a valid code-flow request with an S256 challenge for this client.
  StubAuthorization authorize(const std::string& authorization_url);

  std::vector<StubTokenRequest> token_requests() const;
  int discovery_requests() const;

 private:
  struct Impl;
  std::string client_id_;
  std::string client_secret_;
  const OidcKey& key_;  // made once per test program: key generation is slow
  std::unique_ptr<Impl> impl_;
};

}  // namespace brevanto::testing
