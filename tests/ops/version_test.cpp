// Reading version texts, as the update check compares them.

#include "ops/version.h"

#include <gtest/gtest.h>

namespace brevanto::ops {
namespace {

TEST(ParseVersion, PiecesSeparatorsAndLimits) {
  struct Case {
    const char* text;
    Version version;
  };
  const Case cases[] = {
      {"0.95.24", {0, 95, 24}},
      {"0.96", {0, 96, 0}},
      {"v0.95.24", {0, 95, 24}},
      {"0.95.24-beta", {0, 95, 24}},
      {"0.95.24.1", {0, 95, 24}},  // pieces after the third are ignored
      {"v1.2.3", {1, 2, 3}},
      {"1.2.3-beta", {1, 2, 3}},
      {"1.2", {1, 2, 0}},
      {"1..2", {1, 0, 2}},   // two separators in a row: an empty piece
      {"V3.1", {0, 3, 1}},   // an upper-case V is a separator
      {"+1.2.3", {0, 1, 2}},
      {"1.2-3.4", {1, 2, 3}},
      {"", {0, 0, 0}},
      {"  vv2.5\t", {2, 5, 0}},                 // trimmed, every leading v removed
      {"\u00a01\u00e92.7", {1, 2, 7}},          // Unicode blank trimmed; a two-byte letter is one separator
      {"4294967295.4294967296.3", {4294967295u, 0, 3}},  // above 32 bits: 0
      {"007.08", {7, 8, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_version(c.text), c.version) << '"' << c.text << '"';
  }
}

TEST(ParseVersion, ComparesMajorThenMinorThenPatch) {
  EXPECT_GT(parse_version("0.96"), parse_version("0.95.24"));
  EXPECT_GT(parse_version("1.0.0"), parse_version("0.99.99"));
  EXPECT_LT(parse_version("0.95.3"), parse_version("0.95.24"));
  EXPECT_EQ(parse_version("0.95.24.1"), parse_version("0.95.24"));
}

}  // namespace
}  // namespace brevanto::ops
