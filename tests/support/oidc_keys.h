#pragma once
// Signing keys made at test time with OpenSSL, their public JWK forms, and compact JWS tokens
// signed with them (or unsigned, or with HMAC) so tests can hand out right and wrong ID tokens.

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brevanto::testing {

class OidcKey {
 public:
  // A 2048-bit RSA key or a P-256 EC key with that key id.
  static OidcKey rsa(std::string kid);
  static OidcKey ec(std::string kid);
  ~OidcKey();
  OidcKey(OidcKey&&) noexcept;
  OidcKey& operator=(OidcKey&&) noexcept;

  const std::string& kid() const { return kid_; }
  // The public key as a JWK ("kty", "kid", "use": "sig" and the key members).
  nlohmann::json jwk() const;
  // The raw JWS signature of the input (RS256, RS384, RS512, PS256 or ES256).
  std::string sign(std::string_view alg, std::string_view input) const;

 private:
  struct Impl;
  OidcKey(std::string kid, std::unique_ptr<Impl> impl);
  std::string kid_;
  std::unique_ptr<Impl> impl_;
};

// header.claims.signature; the header's "alg" picks the signing: "none" leaves the signature
// empty, "HS256" signs with hmac_secret, any other with the key (which must then be given).
std::string make_jwt(const nlohmann::json& header, const nlohmann::json& claims, const OidcKey* key,
                     std::string_view hmac_secret = {});

std::string base64url(std::string_view bytes);

}  // namespace brevanto::testing
