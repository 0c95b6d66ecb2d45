/*
 * Creates Argon2id hashes for secrets and checks secrets against stored ones. hash_password puts
 * the costs and salt into the encoded string, and verify_argon2 reads them back from there, so
 * changing the constants affects new hashes only and older ones still verify. phc_string_problem
 * looks at the shape of a stored string without computing a hash, which lets a caller tell a
 * damaged value from a wrong password.
 */
#include "access/password.h"

#include <argon2.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

#include "core/error.h"

namespace brevanto::access {

namespace {

constexpr std::uint32_t kPasses = 2;
constexpr std::uint32_t kMemoryKib = 19456;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

std::atomic<std::uint64_t> verifications{0};

// Empty text is refused, so "m=" without a number does not pass as a parameter.
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_b64_text(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
  });
}

// The pieces are views into `text` and must not outlive it. Neighbouring separators give empty
// pieces, and a leading one gives an empty first piece, which phc_string_problem expects.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> pieces;
  while (true) {
    auto at = text.find(sep);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::string hash_password(std::string_view secret) {
  std::array<unsigned char, kSaltBytes> salt{};
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
    throw core::DomainError::internal("password hashing failed", {"no random salt"});
  }
  // This length includes the terminating NUL that the C library writes; the resize below cuts it
  // off, so that it does not become part of the stored string.
  const std::size_t length =
      argon2_encodedlen(kPasses, kMemoryKib, kLanes, kSaltBytes, kHashBytes, Argon2_id);
  std::string encoded(length, '\0');
  const int rc = argon2id_hash_encoded(kPasses, kMemoryKib, kLanes, secret.data(), secret.size(), salt.data(),
                                       salt.size(), kHashBytes, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) throw core::DomainError::internal("password hashing failed", {argon2_error_message(rc)});
  encoded.resize(encoded.find('\0'));
  return encoded;
}

std::optional<std::string> phc_string_problem(std::string_view stored) {
  // "", "argon2id", ["v=19",] "m=..,t=..,p=..", salt, hash
  auto pieces = split(stored, '$');
  if (pieces.size() < 5 || !pieces[0].empty()) return "not a PHC string";
  if (pieces[1] != "argon2id" && pieces[1] != "argon2i" && pieces[1] != "argon2d") {
    return "unsupported algorithm";
  }
  std::size_t at = 2;
  if (pieces[at].starts_with("v=")) {
    if (!all_digits(pieces[at].substr(2))) return "invalid version";
    ++at;
  }
  // Exactly three pieces must follow: parameters, salt and hash. With "v=19" present `at` is 3 and
  // the total must be 6; without it `at` is 2 and the total 5. This also keeps the accesses up to
  // pieces[at + 2] in range.
  if (pieces.size() != at + 3) return "not a PHC string";
  auto params = split(pieces[at], ',');
  const char* names[] = {"m=", "t=", "p="};
  if (params.size() != 3) return "invalid parameters";
  // The order m, t, p is fixed. Only digits are required here; whether the costs are acceptable is
  // left to argon2_verify.
  for (std::size_t i = 0; i < 3; ++i) {
    if (!params[i].starts_with(names[i]) || !all_digits(params[i].substr(2))) return "invalid parameters";
  }
  if (!is_b64_text(pieces[at + 1])) return "invalid salt";
  if (!is_b64_text(pieces[at + 2])) return "invalid hash";
  return std::nullopt;
}

bool verify_argon2(std::string_view phc, std::string_view secret) {
  argon2_type type;
  // The closing "$" is part of each prefix, so "$argon2id$" is not taken for "$argon2i$".
  if (phc.starts_with("$argon2id$")) {
    type = Argon2_id;
  } else if (phc.starts_with("$argon2i$")) {
    type = Argon2_i;
  } else if (phc.starts_with("$argon2d$")) {
    type = Argon2_d;
  } else {
    return false;
  }
  // argon2_verify needs a NUL-terminated string, which a string_view does not promise.
  const std::string encoded(phc);
  // Counted before the call, so a string with a known prefix counts even if it then fails to
  // decode. Relaxed order is enough because no other data depends on the counter.
  verifications.fetch_add(1, std::memory_order_relaxed);
  return argon2_verify(encoded.c_str(), secret.data(), secret.size(), type) == ARGON2_OK;
}

std::uint64_t argon2_verifications() { return verifications.load(std::memory_order_relaxed); }

}  // namespace brevanto::access
