/*
 * Computes and checks time-based login codes and makes the material for enrolling a new secret.
 * Checking decodes the base32 text, derives the current step from the clock and compares the code
 * with those of the neighbouring steps. Enrolment runs from random bytes to base32 text, then to a
 * URI and its QR image. Nothing is stored here, so callers keep both the secret and the step that
 * was used.
 */
#include "access/totp.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <chrono>

#include "access/encoding.h"
#include "access/qr.h"
#include "core/clock.h"
#include "core/error.h"

namespace brevanto::access {

namespace {

constexpr std::int64_t kStepSeconds = 30;
constexpr std::size_t kDigits = 6;

// Rounds down for times before the epoch too, where plain division rounds towards zero: second -1
// gives (-1 - 30 + 1) / 30 = -1, not 0.
std::int64_t current_step() {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(core::now().time_since_epoch()).count();
  return seconds >= 0 ? seconds / kStepSeconds : (seconds - kStepSeconds + 1) / kStepSeconds;
}

}  // namespace

std::string totp_code(std::string_view key, std::uint64_t step) {
  std::array<unsigned char, 8> counter{};
  // Writes the step as eight bytes, highest first: step 258 ends in the bytes 1 and 2.
  for (int i = 7; i >= 0; --i) {
    counter[static_cast<std::size_t>(i)] = static_cast<unsigned char>(step & 0xFF);
    step >>= 8;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int mac_size = 0;
  if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), counter.data(), counter.size(), mac.data(),
           &mac_size) == nullptr ||
      mac_size != 20) {
    throw core::DomainError::internal("TOTP error: HMAC-SHA-1 failed");
  }
  // The low four bits of the last byte pick where to read: 0x5A gives offset 10, so bytes 10 to
  // 13. The largest offset, 15, ends at byte 18, within the 20 checked above.
  const std::size_t offset = mac[19] & 0x0F;
  const std::uint32_t number = (static_cast<std::uint32_t>(mac[offset] & 0x7F) << 24) |
                               (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                               (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
  // The last six decimal digits count: 2000001234 leaves 1234, padded to "001234".
  std::string code = std::to_string(number % 1'000'000);
  code.insert(0, kDigits - code.size(), '0');
  return code;
}

std::optional<std::int64_t> totp_code_step(std::string_view secret_text, std::string_view code) {
  const auto key = base32_decode(secret_text);
  if (!key) throw core::DomainError::internal("Invalid TOTP secret");
  if (key->size() < kTotpMinSecretBytes) {
    throw core::DomainError::internal("TOTP error: secret shorter than " + std::to_string(kTotpMinSecretBytes) +
                                      " bytes");
  }
  const std::int64_t now = current_step();
  std::optional<std::int64_t> match;
  for (std::int64_t step = now - 1; step <= now + 1; ++step) {
    if (step < 0) continue;
    const std::string expected = totp_code(*key, static_cast<std::uint64_t>(step));
    // Every step is computed and compared, so the time taken tells nothing about a match.
    if (code.size() == expected.size() && CRYPTO_memcmp(code.data(), expected.data(), expected.size()) == 0) {
      // Should two steps share the code, the later one is kept.
      match = step;
    }
  }
  return match;
}

std::string totp_uri(std::string_view secret_text, std::string_view account) {
  // The label joins issuer and account with a colon, so another one would blur where the account
  // begins.
  if (account.find(':') != std::string_view::npos) {
    throw core::DomainError::internal("TOTP error: the account name may not hold ':'");
  }
  const std::string issuer = percent_encode(kTotpIssuer);
  return "otpauth://totp/" + issuer + ":" + percent_encode(account) + "?secret=" + std::string(secret_text) +
         "&issuer=" + issuer;
}

TotpEnrolment new_totp_enrolment(std::string_view account) {
  std::array<unsigned char, kTotpSecretBytes> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw core::DomainError::internal("TOTP error: no random bytes");
  }
  TotpEnrolment enrolment;
  enrolment.secret = base32_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  enrolment.qr_uri = totp_uri(enrolment.secret, account);
  enrolment.qr_image = png_data_url(qr_png(enrolment.qr_uri));
  return enrolment;
}

}  // namespace brevanto::access
