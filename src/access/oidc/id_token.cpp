/*
 * Verifies a signed ID token against a provider's key set and hands back the few claims a login
 * needs. The header picks a row of the algorithm table and a key; the key is checked against that
 * row, rebuilt as an OpenSSL public key and used on the signed text. Only after the signature
 * holds are the claims parsed, tested for issuer, audience and time, and read. Failures up to that
 * point throw Error, while a missing subject or a mistyped claim in the last step throws
 * ClaimsError, so callers can tell the two apart.
 */
#include "access/oidc/id_token.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <array>
#include <memory>
#include <nlohmann/json.hpp>

#include "access/oidc/error.h"
#include "core/base64.h"

namespace brevanto::oidc {

namespace {

using Json = nlohmann::json;

enum class Family { Rsa, Pss, Ec };

// One accepted signature algorithm. The three EC fields stay empty for RSA rows, and the family
// decides which key members and checks apply.
struct Algorithm {
  std::string_view name;
  Family family;
  const EVP_MD* (*digest)();
  std::string_view curve;       // EC: the JWK "crv"
  const char* group = nullptr;  // EC: OpenSSL's group name
  std::size_t coordinate = 0;   // EC: bytes of one coordinate, half of the signature
};

// The complete list of accepted names: a token naming "none" or an HMAC algorithm such as "HS256"
// finds no row and is refused, so a public key is not taken for a shared secret. P-521 needs 66
// bytes a coordinate, as 521 bits fill 65 bytes and one bit more.
const std::array<Algorithm, 9> kAlgorithms = {{
    {"RS256", Family::Rsa, EVP_sha256, "", nullptr, 0},
    {"RS384", Family::Rsa, EVP_sha384, "", nullptr, 0},
    {"RS512", Family::Rsa, EVP_sha512, "", nullptr, 0},
    {"PS256", Family::Pss, EVP_sha256, "", nullptr, 0},
    {"PS384", Family::Pss, EVP_sha384, "", nullptr, 0},
    {"PS512", Family::Pss, EVP_sha512, "", nullptr, 0},
    {"ES256", Family::Ec, EVP_sha256, "P-256", "prime256v1", 32},
    {"ES384", Family::Ec, EVP_sha384, "P-384", "secp384r1", 48},
    {"ES512", Family::Ec, EVP_sha512, "P-521", "secp521r1", 66},
}};

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bignum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)>;
using Params = std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using EcSignature = std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)>;

// Empty input decodes to no bytes and counts as unreadable too, so callers get at least one byte.
std::string decode(std::string_view text, const char* what) {
  auto bytes = core::base64url_decode(text);
  if (!bytes || bytes->empty()) throw Error(std::string("unreadable ") + what);
  return *bytes;
}

Bignum bignum(const std::string& bytes) {
  return Bignum(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr),
                BN_free);
}

// Builds the key from the parameters pushed so far. The builder holds only references to the
// pushed numbers and strings until this conversion, so the callers must keep them alive until
// then.
Pkey public_key(const char* type, OSSL_PARAM_BLD* builder) {
  Params params(OSSL_PARAM_BLD_to_param(builder), OSSL_PARAM_free);
  KeyContext ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    throw Error("unusable signing key");
  }
  return Pkey(key, EVP_PKEY_free);
}

Pkey rsa_key(const Jwk& jwk) {
  Bignum n = bignum(decode(jwk.n, "RSA modulus"));
  Bignum e = bignum(decode(jwk.e, "RSA exponent"));
  ParamBuilder builder(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  if (!n || !e || !builder || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
    throw Error("unusable signing key");
  }
  return public_key("RSA", builder.get());
}

Pkey ec_key(const Jwk& jwk, const Algorithm& alg) {
  const std::string x = decode(jwk.x, "EC coordinate");
  const std::string y = decode(jwk.y, "EC coordinate");
  // Leading zero bytes must be present: the point below has no separators, so a shorter x would
  // shift y.
  if (x.size() != alg.coordinate || y.size() != alg.coordinate) throw Error("EC key of the wrong size");
  // 0x04 marks an uncompressed point, with both coordinates in full; for P-256 that is 1 + 32 + 32
  // = 65 bytes.
  const std::string point = "\x04" + x + y;
  ParamBuilder builder(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  if (!builder || OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, alg.group, 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1) {
    throw Error("unusable signing key");
  }
  return public_key("EC", builder.get());
}

// A JWS ECDSA signature is r and s side by side; OpenSSL verifies the DER form.
std::string der_signature(const std::string& raw, const Algorithm& alg) {
  // ES256 expects 2 * 32 = 64 bytes, ES512 2 * 66 = 132.
  if (raw.size() != 2 * alg.coordinate) throw Error("signature of the wrong size");
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  const int half = static_cast<int>(alg.coordinate);
  EcSignature sig(ECDSA_SIG_new(), ECDSA_SIG_free);
  BIGNUM* r = BN_bin2bn(bytes, half, nullptr);
  BIGNUM* s = BN_bin2bn(bytes + half, half, nullptr);
  // On success the signature object takes over r and s; on failure they still belong to this
  // function and are freed by hand. BN_free accepts null.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    throw Error("unusable signature");
  }
  // Given a null pointer, OpenSSL allocates the buffer itself, hence the OPENSSL_free after the
  // copy.
  unsigned char* der = nullptr;
  const int size = i2d_ECDSA_SIG(sig.get(), &der);
  if (size <= 0) throw Error("unusable signature");
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(size));
  OPENSSL_free(der);
  return out;
}

const Jwk& select_key(const std::vector<Jwk>& keys, const Json& header) {
  if (keys.empty()) throw Error("the provider's key set is empty");
  // A lone key is used whatever key id the token carries, or if it carries none; the signature
  // decides.
  if (keys.size() == 1) return keys.front();
  const auto kid = header.find("kid");
  if (kid == header.end() || !kid->is_string()) throw Error("token has no key id");
  for (const Jwk& key : keys) {
    // The first match wins when ids repeat, and keys without an id do not match.
    if (key.kid == kid->get<std::string>()) return key;
  }
  throw Error("no key with the token's key id");
}

// Ties key and algorithm together before a signature is tried. The type, and for EC the curve,
// must fit; alg and use are tested only when the key states them. RS and PS algorithms both take
// kty "RSA".
void check_key_suits(const Jwk& key, const Algorithm& alg) {
  const bool rsa = alg.family != Family::Ec;
  if (rsa ? key.kty != "RSA" : (key.kty != "EC" || key.crv != alg.curve)) {
    throw Error("key type does not suit algorithm " + std::string(alg.name));
  }
  if (key.alg && *key.alg != alg.name) throw Error("key is meant for algorithm " + *key.alg);
  if (key.use && *key.use != "sig") throw Error("key is not meant for signatures");
}

void check_signature(std::string_view signed_part, const std::string& signature, const Jwk& jwk, const Algorithm& alg) {
  Pkey key = alg.family == Family::Ec ? ec_key(jwk, alg) : rsa_key(jwk);
  const std::string sig = alg.family == Family::Ec ? der_signature(signature, alg) : signature;
  DigestContext md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Owned by md once the init succeeds, so it is not freed here.
  EVP_PKEY_CTX* pctx = nullptr;
  if (!md || EVP_DigestVerifyInit(md.get(), &pctx, alg.digest(), nullptr, key.get()) != 1) {
    throw Error("signature check unavailable");
  }
  // The padding can be set only after the init, which creates pctx; RSA keys otherwise get PKCS #1
  // v1.5. The salt is as long as the digest, 32 bytes for PS256, as JWS demands.
  if (alg.family == Family::Pss && (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
                                    EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) != 1)) {
    throw Error("signature check unavailable");
  }
  // Anything but 1 is a refusal: 0 is a mismatch and negative values are errors.
  if (EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                       reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size()) != 1) {
    throw Error("bad signature");
  }
}

Json json_part(std::string_view part, const char* what) {
  Json value = Json::parse(decode(part, what), nullptr, false);
  if (!value.is_object()) throw Error(std::string("unreadable ") + what);
  return value;
}

void check_claims(const Json& claims, const TokenExpectations& expect) {
  const auto iss = claims.find("iss");
  if (iss == claims.end() || !iss->is_string() || iss->get<std::string>() != expect.issuer) {
    throw Error("wrong issuer");
  }
  const auto aud = claims.find("aud");
  std::vector<std::string> audiences;
  if (aud != claims.end() && aud->is_string()) {
    audiences.push_back(aud->get<std::string>());
  } else if (aud != claims.end() && aud->is_array()) {
    for (const Json& a : *aud) {
      if (a.is_string()) audiences.push_back(a.get<std::string>());
    }
  }
  // A missing aud leaves the list empty and throws here, which is what lets the code below
  // dereference aud.
  if (std::find(audiences.begin(), audiences.end(), expect.client_id) == audiences.end()) {
    throw Error("wrong audience");
  }
  const auto azp = claims.find("azp");
  // One audience in an array needs no azp, but two do. An azp that is present is compared in
  // either case, even beside a plain string audience.
  if (aud->is_array() && audiences.size() > 1 && azp == claims.end()) throw Error("several audiences without azp");
  if (azp != claims.end() && (!azp->is_string() || azp->get<std::string>() != expect.client_id)) {
    throw Error("wrong authorized party");
  }
  const auto exp = claims.find("exp");
  if (exp == claims.end() || !exp->is_number()) throw Error("token has no expiry");
  const double now = std::chrono::duration<double>(expect.now.time_since_epoch()).count();
  // No leeway for clock drift: with exp 1000 the token passes at 999.9 and fails at 1000.
  if (!(now < exp->get<double>())) throw Error("token expired");
}

// Absent and null are the same; another type is an error rather than nothing.
std::optional<std::string> optional_text(const Json& claims, const char* name) {
  const auto it = claims.find(name);
  if (it == claims.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw ClaimsError(std::string("claim ") + name + " is not a string");
  return it->get<std::string>();
}

IdTokenClaims read_claims(const Json& claims) {
  IdTokenClaims out;
  const auto sub = claims.find("sub");
  if (sub == claims.end() || !sub->is_string()) throw ClaimsError("no subject");
  out.subject = sub->get<std::string>();
  out.email = optional_text(claims, "email");
  out.name = optional_text(claims, "name");
  out.preferred_username = optional_text(claims, "preferred_username");
  return out;
}

// Like optional_text, but throws plain Error, because a bad key set says nothing about a token's
// claims.
std::optional<std::string> member_text(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw Error(std::string("key member ") + name + " is not a string");
  return it->get<std::string>();
}

}  // namespace

std::vector<Jwk> read_key_set(std::string_view json_text) {
  const Json doc = Json::parse(json_text, nullptr, false);
  if (!doc.is_object() || !doc.contains("keys") || !doc["keys"].is_array()) throw Error("not a JSON Web Key Set");
  std::vector<Jwk> keys;
  for (const Json& entry : doc["keys"]) {
    if (!entry.is_object()) throw Error("a key of the set is not an object");
    Jwk key;
    // Only kty is required of every key. The other members may be missing, so a key of an
    // unfamiliar type does not spoil the set; its gaps surface only if a token selects it.
    key.kty = member_text(entry, "kty").value_or("");
    if (key.kty.empty()) throw Error("a key of the set has no kty");
    key.kid = member_text(entry, "kid");
    key.alg = member_text(entry, "alg");
    key.use = member_text(entry, "use");
    key.n = member_text(entry, "n").value_or("");
    key.e = member_text(entry, "e").value_or("");
    key.crv = member_text(entry, "crv").value_or("");
    key.x = member_text(entry, "x").value_or("");
    key.y = member_text(entry, "y").value_or("");
    keys.push_back(std::move(key));
  }
  return keys;
}

IdTokenClaims verify_id_token(std::string_view token, const std::vector<Jwk>& keys, const TokenExpectations& expect) {
  const std::size_t first = token.find('.');
  // A compact JWS has exactly two dots: one fails, and so do the four of an encrypted token. A
  // missing first dot is carried over as npos, since npos + 1 would wrap to 0 and search from the
  // start.
  const std::size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    throw Error("ID token is not a compact JWS");
  }
  const Json header = json_part(token.substr(0, first), "token header");
  const auto alg_name = header.find("alg");
  if (alg_name == header.end() || !alg_name->is_string()) throw Error("token names no algorithm");
  const auto alg = std::find_if(kAlgorithms.begin(), kAlgorithms.end(),
                                [&](const Algorithm& a) { return a.name == alg_name->get<std::string>(); });
  if (alg == kAlgorithms.end()) throw Error("algorithm not accepted: " + alg_name->get<std::string>());

  const Jwk& key = select_key(keys, header);
  check_key_suits(key, *alg);
  // The signature covers the encoded header and claims with the dot between them, as received, not
  // the decoded JSON.
  check_signature(token.substr(0, second), decode(token.substr(second + 1), "signature"), key, *alg);

  const Json claims = json_part(token.substr(first + 1, second - first - 1), "token claims");
  check_claims(claims, expect);
  return read_claims(claims);
}

}  // namespace brevanto::oidc
