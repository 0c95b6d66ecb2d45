#pragma once
// The OpenID Connect client of one provider: discovery document and key set fetched afresh,
// the PKCE pair of a login, the authorization URL, and the code exchange at the token
// endpoint. Nothing is cached between calls; calls share nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/oidc/fetch.h"
#include "access/oidc/id_token.h"

namespace brevanto::oidc {

struct ProviderMetadata {
  std::string issuer;
  std::string authorization_endpoint;
  std::optional<std::string> token_endpoint;
  std::string jwks_uri;
};

struct PkcePair {
  std::string code_verifier;   // 32 random bytes, base64url: 43 characters
  std::string code_challenge;  // SHA-256 of the verifier, base64url: 43 characters
  std::string method = "S256";
};

struct OidcClient {
  ProviderMetadata metadata;
  std::vector<Jwk> keys;
  std::string client_id;
  std::string client_secret;  // goes to the token endpoint only
  std::string redirect_uri;   // normalised
  PkcePair pkce;
  FetchOptions fetch;
};

PkcePair new_pkce_pair();

// The discovery address of an issuer: its path (without a trailing "/") followed by
// "/.well-known/openid-configuration"; query and fragment dropped.
std::string discovery_url(std::string_view issuer_url);

// Throws Error whose text begins with "Invalid issuer URL: ", "Invalid redirect URI: " or
// "OIDC discovery error: ".
OidcClient build_oidc_client(std::string_view issuer_url, std::string client_id, std::string client_secret,
                             std::string_view redirect_uri, const FetchOptions& fetch);

// Throws core::DomainError::validation("error.oauth.invalid_issuer_url") unless the URL is
// https with a host that is no local or private name or address. It contacts nobody. With the
// installation's test setting, http and https to a loopback address are accepted as well.
void check_issuer_url(std::string_view issuer_url, const FetchOptions& fetch);

// The provider's authorization endpoint with the request of a code-flow login appended to
// its query: response_type, client_id, redirect_uri, code_challenge, code_challenge_method,
// scope, state.
std::string authorization_url(const OidcClient& client, std::string_view scope, std::string_view state);

struct TokenResponse {
  std::optional<std::string> id_token;
};

// POSTs the code, the kept verifier and the client's redirect URI to the token endpoint with
// HTTP Basic client authentication. Throws Error with the reason.
TokenResponse exchange_code(const OidcClient& client, std::string_view code, std::string_view code_verifier);

}  // namespace brevanto::oidc
