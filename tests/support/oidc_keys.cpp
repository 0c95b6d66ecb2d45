/*
 * Generates RSA and EC key pairs in memory, exports their public halves as JWKs and builds compact
 * JWS tokens. make_jwt joins the base64url forms of header and claims with a dot and hands that
 * text to OidcKey::sign or to HMAC; the same text then opens the token, so what is signed is what
 * is sent. Whether a key is RSA or EC is recorded in its Impl at generation and decides both the
 * JWK members and the final form of a signature. Failures to generate, export or sign surface as
 * std::runtime_error.
 */
#include "support/oidc_keys.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace brevanto::testing {

namespace {

// Big-endian bytes of the number. Width 0 gives the shortest form, so 65537 becomes 01 00 01; with
// width 32 the same number gets 29 zero bytes in front. A number too large for the width throws.
std::string bignum_bytes(const BIGNUM* bn, int width = 0) {
  const int size = width > 0 ? width : BN_num_bytes(bn);
  std::string out(static_cast<std::size_t>(size), '\0');
  if (BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), size) != size) {
    throw std::runtime_error("BN_bn2binpad failed");
  }
  return out;
}

std::string key_param(EVP_PKEY* key, const char* name, int width = 0) {
  // Must start as null: OpenSSL then allocates the number, and it is freed here once copied.
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) throw std::runtime_error(std::string("no key parameter ") + name);
  std::string out = bignum_bytes(bn, width);
  BN_free(bn);
  return out;
}

// Goes by the ending alone, so RS384 gives SHA-384, while PS256, ES256 and unknown names all get
// SHA-256.
const EVP_MD* digest_of(std::string_view alg) {
  if (alg.ends_with("384")) return EVP_sha384();
  if (alg.ends_with("512")) return EVP_sha512();
  return EVP_sha256();
}

}  // namespace

struct OidcKey::Impl {
  EVP_PKEY* key = nullptr;
  bool ec = false;
  ~Impl() { EVP_PKEY_free(key); }
};

OidcKey::OidcKey(std::string kid, std::unique_ptr<Impl> impl) : kid_(std::move(kid)), impl_(std::move(impl)) {}
// Defaulted here because destroying a unique_ptr needs the complete Impl, which the header only
// declares. A moved-from key has no Impl, so jwk and sign must not be called on it.
OidcKey::~OidcKey() = default;
OidcKey::OidcKey(OidcKey&&) noexcept = default;
OidcKey& OidcKey::operator=(OidcKey&&) noexcept = default;

OidcKey OidcKey::rsa(std::string kid) {
  auto impl = std::make_unique<Impl>();
  impl->key = EVP_RSA_gen(2048);
  if (!impl->key) throw std::runtime_error("RSA key generation failed");
  return OidcKey(std::move(kid), std::move(impl));
}

OidcKey OidcKey::ec(std::string kid) {
  auto impl = std::make_unique<Impl>();
  impl->key = EVP_EC_gen("P-256");
  impl->ec = true;
  if (!impl->key) throw std::runtime_error("EC key generation failed");
  return OidcKey(std::move(kid), std::move(impl));
}

nlohmann::json OidcKey::jwk() const {
  nlohmann::json out = {{"kid", kid_}, {"use", "sig"}};
  if (impl_->ec) {
    out["kty"] = "EC";
    out["crv"] = "P-256";
    // P-256 coordinates have a fixed 32-byte width in a JWK. Without the padding, a coordinate
    // that happens to start with a zero byte would come out short.
    out["x"] = base64url(key_param(impl_->key, OSSL_PKEY_PARAM_EC_PUB_X, 32));
    out["y"] = base64url(key_param(impl_->key, OSSL_PKEY_PARAM_EC_PUB_Y, 32));
  } else {
    out["kty"] = "RSA";
    out["n"] = base64url(key_param(impl_->key, OSSL_PKEY_PARAM_RSA_N));
    out["e"] = base64url(key_param(impl_->key, OSSL_PKEY_PARAM_RSA_E));
  }
  return out;
}

std::string OidcKey::sign(std::string_view alg, std::string_view input) const {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  std::string signature;
  bool ok = EVP_DigestSignInit(md, &pctx, digest_of(alg), nullptr, impl_->key) == 1;
  // The padding can be set only after the init call, which creates pctx, and before the signing.
  // pctx belongs to md and is not freed separately.
  if (ok && alg.starts_with("PS")) {
    ok = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) == 1;
  }
  std::size_t size = 0;
  // With a null buffer this only reports the largest possible size. The second call signs and
  // stores the real size, which for ECDSA can be smaller, hence the second resize.
  ok = ok && EVP_DigestSign(md, nullptr, &size, reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
  if (ok) {
    signature.resize(size);
    ok = EVP_DigestSign(md, reinterpret_cast<unsigned char*>(signature.data()), &size,
                        reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
    signature.resize(size);
  }
  EVP_MD_CTX_free(md);
  if (!ok) throw std::runtime_error("signing failed");
  if (!impl_->ec) return signature;
  // ECDSA: DER into the JWS form, r and s of 32 bytes each.
  const auto* der = reinterpret_cast<const unsigned char*>(signature.data());
  // Parsing advances der, so it is a separate pointer. r and s stay owned by sig and are copied
  // out before it is freed.
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &der, static_cast<long>(signature.size()));
  if (!sig) throw std::runtime_error("unreadable ECDSA signature");
  std::string raw = bignum_bytes(ECDSA_SIG_get0_r(sig), 32) + bignum_bytes(ECDSA_SIG_get0_s(sig), 32);
  ECDSA_SIG_free(sig);
  return raw;
}

// Collects bits and emits a character for each full six, without "=" padding. The byte FF gives
// "_" from its first six bits; the two left over are shifted up to 110000, which is 48, so the
// result is "_w".
std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : bytes) {
    buffer = (buffer << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(buffer >> bits) & 63];
    }
  }
  if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 63];
  return out;
}

std::string make_jwt(const nlohmann::json& header, const nlohmann::json& claims, const OidcKey* key,
                     std::string_view hmac_secret) {
  const std::string input = base64url(header.dump()) + "." + base64url(claims.dump());
  const std::string alg = header.value("alg", "");
  std::string signature;
  if (alg == "HS256") {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha256(), hmac_secret.data(), static_cast<int>(hmac_secret.size()),
         reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &size);
    signature.assign(reinterpret_cast<char*>(mac), size);
  } else if (alg != "none") {
    if (!key) throw std::runtime_error("make_jwt: no key for " + alg);
    signature = key->sign(alg, input);
  }
  // For "none" the signature part is empty but its dot stays, so the token still has three parts.
  return input + "." + base64url(signature);
}

}  // namespace brevanto::testing
