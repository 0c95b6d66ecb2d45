/*
 * Checks the shape of both UUID forms, with and without hyphens, through one shared digit check,
 * and then that a large sample holds no repeats.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/uuid.h"

namespace brevanto::core {
namespace {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Checks the 32 digits of a version 4, variant 1 UUID, hyphens removed.
void expect_v4_digits(const std::string& digits) {
  // Stops this helper before digits 12 and 16 are read from a text that is too short.
  ASSERT_EQ(digits.size(), 32u) << digits;
  for (char c : digits) EXPECT_TRUE(is_lower_hex(c)) << digits;
  EXPECT_EQ(digits[12], '4') << digits;
  // Variant 1 fixes the top two bits of this digit at 10, which leaves 8, 9, a or b.
  EXPECT_NE(std::string("89ab").find(digits[16]), std::string::npos) << digits;
}

TEST(Uuid, HyphenatedVersion4) {
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_uuid();
    ASSERT_EQ(id.size(), 36u) << id;
    std::string digits;
    for (std::size_t k = 0; k < id.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(id[k], '-') << id;
      } else {
        digits += id[k];
      }
    }
    expect_v4_digits(digits);
  }
}

TEST(Uuid, SimpleVersion4) {
  for (int i = 0; i < 200; ++i) expect_v4_digits(new_uuid_simple());
}

TEST(Uuid, NoRepeats) {
  std::set<std::string> seen;
  // Both forms share one set, 20,000 values in all.
  for (int i = 0; i < 10000; ++i) {
    EXPECT_TRUE(seen.insert(new_uuid()).second);
    EXPECT_TRUE(seen.insert(new_uuid_simple()).second);
  }
}

}  // namespace
}  // namespace brevanto::core
