/*
 * Encrypts credentials with AES-256-GCM through OpenSSL's EVP interface and opens them again.
 * seal_text and open_sealed_text add the prefixed Base64 form for text columns on top of the two
 * binary functions. Each call makes its own cipher context, so calls share nothing but OpenSSL's
 * per-thread error queue, which the failure paths empty. Cipher failures leave as IntegrationError
 * Crypto.
 */
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "integrations/crypto.h"
#include "integrations/error.h"

namespace brevanto::integrations {
namespace {

// Twelve bytes is the default GCM nonce length in OpenSSL, which is why neither direction sets a
// length; another size would need that call in both.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext new_context() { return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

// Takes the oldest queued error and then empties the queue, so that a later failure on this thread
// does not report a leftover.
std::string openssl_message() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return "cipher failure";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

}  // namespace

Bytes encrypt_credentials(const MasterKey& key, std::string_view plaintext) {
  // Ten bytes of plaintext give 38: nonce at 0 to 11, ciphertext at 12 to 21, tag at 22 to 37. The
  // nonce must be fresh for each call, because GCM loses its protection when one repeats under the
  // same key.
  Bytes out(kNonceSize + plaintext.size() + kTagSize);
  // No error path is offered for the random source: without it no credential is safe.
  if (RAND_bytes(out.data(), static_cast<int>(kNonceSize)) != 1) throw std::runtime_error("secure random generator failed");
  auto fail = [] { throw IntegrationError::crypto("encrypt: " + openssl_message()); };
  CipherContext ctx = new_context();
  int len = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) != 1) fail();
  std::uint8_t* cipher = out.data() + kNonceSize;
  if (!plaintext.empty() &&
      EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1) {
    fail();
  }
  // Adds no bytes in GCM but completes the tag, so it has to run before the tag is fetched.
  if (EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) != 1) fail();
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          cipher + plaintext.size()) != 1) {
    fail();
  }
  return out;
}

Bytes decrypt_credentials(const MasterKey& key, const Bytes& value) {
  // Refuses up to 27 bytes, which keeps the subtraction below from wrapping; 28 bytes is a sealed
  // empty text and passes.
  if (value.size() <= kNonceSize + kTagSize - 1) throw IntegrationError::crypto("ciphertext too short");
  // The cipher's own reason is not passed on: a wrong key and a changed value look alike.
  auto fail = [] {
    ERR_clear_error();
    throw IntegrationError::crypto("decrypt failed (wrong master-key or corrupt blob)");
  };
  const std::size_t size = value.size() - kNonceSize - kTagSize;
  Bytes plain(size);
  CipherContext ctx = new_context();
  int len = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), value.data()) != 1) fail();
  if (size > 0 &&
      EVP_DecryptUpdate(ctx.get(), plain.data(), &len, value.data() + kNonceSize, static_cast<int>(size)) != 1) {
    fail();
  }
  Bytes tag(value.end() - kTagSize, value.end());
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1) fail();
  // The tag is compared here. Until this succeeds the bytes in plain are unverified and must not
  // leave the function.
  if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &len) != 1) fail();
  return plain;
}

std::string seal_text(const MasterKey& key, std::string_view plaintext) {
  const Bytes sealed = encrypt_credentials(key, plaintext);
  return std::string(kSealedPrefix) + base64_encode(sealed.data(), sealed.size());
}

std::string open_sealed_text(const MasterKey& key, std::string_view sealed) {
  if (!is_sealed_text(sealed)) throw IntegrationError::crypto("not a sealed value");
  const Bytes opened = decrypt_credentials(key, base64_decode(sealed.substr(kSealedPrefix.size())));
  return std::string(opened.begin(), opened.end());
}

}  // namespace brevanto::integrations
