/*
 * Feeds each piece to one OpenSSL SHA-256 context in order, then spells the digest as hex, so how
 * the text is split into pieces does not change the result.
 */
#include "core/digest.h"

#include <memory>

#include <openssl/evp.h>

#include "core/error.h"

namespace brevanto::core {

// The braces select the initializer_list overload; without them this function would call itself.
std::string sha256_hex(std::string_view text) { return sha256_hex({text}); }

std::string sha256_hex(std::initializer_list<std::string_view> pieces) {
  const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A failed step leaves done false and skips the later ones, so one check covers them all.
  bool done = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
  for (const std::string_view piece : pieces) {
    done = done && EVP_DigestUpdate(ctx.get(), piece.data(), piece.size()) == 1;
  }
  if (!done || EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) throw DomainError::internal("SHA-256 failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xA7 gives "a7".
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

}  // namespace brevanto::core
