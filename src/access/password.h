#pragma once
// Stored passwords and API keys: Argon2id hashes in PHC string form. Verification is
// api::verify_argon2, which reads the variant, version, costs and salt from the string.

#include <optional>
#include <string>
#include <string_view>

namespace brevanto::access {

// Argon2id, version 19, 19456 KiB, 2 passes, 1 lane, a fresh 16-byte random salt and a 32-byte
// hash. Throws DomainError::internal when hashing fails.
std::string hash_password(std::string_view secret);

// Why a stored text is not an Argon2 PHC string ("$argon2id$v=19$m=..,t=..,p=..$salt$hash"),
// or nothing when it has that shape. A wrong password and a damaged column are different faults.
std::optional<std::string> phc_string_problem(std::string_view stored);

}  // namespace brevanto::access
