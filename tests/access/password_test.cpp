/*
 * Checks hash_password by verifying its output with the argon2 library, and phc_string_problem
 * with strings that each break one part of the format.
 */
#include "access/password.h"

#include <argon2.h>
#include <gtest/gtest.h>

namespace brevanto::access {
namespace {

TEST(HashPassword, Argon2idPhcWithTheFixedCostsAndAFreshSalt) {
  const std::string a = hash_password("geheim123");
  const std::string b = hash_password("geheim123");
  // rfind with position 0 tests for a prefix. The costs are 19456 KiB of memory, two passes and
  // one lane; changing any of them in hash_password fails here.
  EXPECT_EQ(a.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << a;
  EXPECT_NE(a, b);
  // The 9 is the length of the password in bytes.
  EXPECT_EQ(argon2id_verify(a.c_str(), "geheim123", 9), ARGON2_OK);
  EXPECT_EQ(argon2id_verify(a.c_str(), "geheim124", 9), ARGON2_VERIFY_MISMATCH);
  EXPECT_FALSE(phc_string_problem(a));
}

TEST(PhcStringProblem, NamesWhatIsWrong) {
  const std::pair<const char*, const char*> cases[] = {
      {"$argon2i$m=4096,t=3,p=1$c2FsdHNhbHQ$aGFzaA", nullptr},  // no version: still a PHC string
      {"plaintext", "not a PHC string"},
      {"", "not a PHC string"},
      {"$bcrypt$v=19$m=1,t=1,p=1$c2FsdA$aGFzaA", "unsupported algorithm"},
      {"$argon2id$v=x$m=1,t=1,p=1$c2FsdA$aGFzaA", "invalid version"},
      {"$argon2id$v=19$t=1,m=1,p=1$c2FsdA$aGFzaA", "invalid parameters"},
      {"$argon2id$v=19$m=1,t=1,p=1$$aGFzaA", "invalid salt"},
      {"$argon2id$v=19$m=1,t=1,p=1$c2FsdA$aGF*zaA", "invalid hash"},
      {"$argon2id$v=19$m=1,t=1,p=1$c2FsdA$aGFzaA$x", "not a PHC string"},
  };
  for (auto [stored, problem] : cases) {
    auto found = phc_string_problem(stored);
    // A null problem means the string is accepted. It needs its own branch, because comparing a
    // std::string with a null pointer is undefined.
    if (problem == nullptr) {
      EXPECT_FALSE(found) << stored;
    } else {
      EXPECT_EQ(found.value_or("none"), problem) << stored;
    }
  }
}

}  // namespace
}  // namespace brevanto::access
