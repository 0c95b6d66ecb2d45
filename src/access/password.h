#pragma once
// Stored secrets: passwords and API keys as Argon2id hashes in PHC string form, one-time codes
// (password-reset codes, invitation tokens) as SHA-256 digests.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevanto::access {

// The shortest password a user may choose (an invitation asks for more).
constexpr std::size_t kMinPasswordBytes = 6;

// Argon2id, version 19, 19456 KiB, 2 passes, 1 lane, a fresh 16-byte random salt and a 32-byte
// hash. Throws DomainError::internal when hashing fails.
std::string hash_password(std::string_view secret);

// Why a stored text is not an Argon2 PHC string ("$argon2id$v=19$m=..,t=..,p=..$salt$hash"),
// or nothing when it has that shape. A wrong password and a damaged column are different faults.
std::optional<std::string> phc_string_problem(std::string_view stored);

// An Argon2 hash in PHC string form ("$argon2id$..."), its variant, version, costs and salt
// read from the string; false for a hash that does not parse.
bool verify_argon2(std::string_view phc, std::string_view secret);
// How many hashes verify_argon2 has computed in this process: what a credential's check costs,
// for the tests that hold a request to one.
std::uint64_t argon2_verifications();

}  // namespace brevanto::access
