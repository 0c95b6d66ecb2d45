#pragma once
// The provider's signing keys (a JSON Web Key Set) and the check of an ID token: its JSON Web
// Signature with one of those keys, then the claims of the authorization code flow. Only
// asymmetric algorithms are accepted (RS256/384/512, PS256/384/512, ES256/384/512); "none"
// and the HMAC algorithms are refused, so a token can never be signed with public data.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"

namespace brevanto::oidc {

// One key of the set, its base64url members as written.
struct Jwk {
  std::string kty;
  std::optional<std::string> kid;
  std::optional<std::string> alg;
  std::optional<std::string> use;
  std::string n, e;       // RSA
  std::string crv, x, y;  // EC
};

// The "keys" of a key set document. Throws Error when the text is no such document.
std::vector<Jwk> read_key_set(std::string_view json_text);

struct IdTokenClaims {
  std::string subject;  // "sub"
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::optional<std::string> preferred_username;
};

struct TokenExpectations {
  std::string issuer;     // "iss" must equal it
  std::string client_id;  // "aud" must hold it; "azp", when present, must equal it
  core::Timestamp now;    // must lie before "exp", with no leeway
};

// The key: the only one of a set of one, else the one whose "kid" is the token's (a token
// without "kid" is refused then); its type, curve and "alg" must suit the token's algorithm.
// Throws Error when the signature or a claim check fails, ClaimsError when the verified
// claims cannot be read.
IdTokenClaims verify_id_token(std::string_view token, const std::vector<Jwk>& keys, const TokenExpectations& expect);

}  // namespace brevanto::oidc
