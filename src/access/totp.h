#pragma once
// Time-based one-time codes (RFC 6238 over HMAC-SHA-1): 6 digits, 30-second steps from the
// Unix epoch, one step of skew either way; and the enrolment material of a new secret.
// Secrets never reach a log line or an error text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevanto::access {

inline constexpr std::string_view kTotpIssuer = "Brevanto";
inline constexpr std::size_t kTotpSecretBytes = 20;
inline constexpr std::size_t kTotpMinSecretBytes = 16;

struct TotpEnrolment {
  std::string secret;    // base32, 32 characters
  std::string qr_uri;    // otpauth://totp/Brevanto:<account>?secret=...&issuer=Brevanto
  std::string qr_image;  // the QR code of qr_uri as a PNG data URL
};

// The code of one time step for the secret's bytes, with its leading zeros.
std::string totp_code(std::string_view key, std::uint64_t step);

// The step whose code the code is: the current step (by core::now()), the one before or the
// one after, compared in constant time and exactly as given; nothing when it is none of them.
// A code is good once: the caller records the step it was used in (claim_totp_step, store.h).
// Throws DomainError::internal "Invalid TOTP secret" for a secret text that is not base32,
// "TOTP error: ..." for one shorter than 16 bytes.
std::optional<std::int64_t> totp_code_step(std::string_view secret_text, std::string_view code);

// The enrolment URI; throws DomainError::internal "TOTP error: ..." when the account name
// holds ":".
std::string totp_uri(std::string_view secret_text, std::string_view account);

// A fresh 20-byte secret from the secure random source, its URI and QR image. Stores nothing.
TotpEnrolment new_totp_enrolment(std::string_view account);

}  // namespace brevanto::access
