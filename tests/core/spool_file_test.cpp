// The spool file of large replies: appended, patched and cut back, read at any place, and never
// visible as a file in its folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/spool_file.h"
#include "support/temp_dir.h"

namespace brevanto::core {
namespace {

TEST(SpoolFile, AppendsPatchesCutsBackAndReads) {
  testing::TempDir dir;
  SpoolFile file(dir.path());
  const std::string big(300'000, 'x');  // larger than its buffer
  file.write("head-");
  file.write(big);
  file.write("tail");
  EXPECT_EQ(file.size(), 5 + big.size() + 4);
  file.overwrite(0, "HEAD");
  file.truncate(5 + big.size() + 2);
  file.write("!!");
  EXPECT_EQ(file.read_all(), "HEAD-" + big + "ta!!");
  char piece[6] = {};
  EXPECT_EQ(file.read_at(1, piece, 5), 5u);
  EXPECT_EQ(std::string(piece, 5), "EAD-x");
  EXPECT_EQ(file.read_at(file.size(), piece, 5), 0u);
  // The file has no name: nothing lies in the folder, while it is open or after.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(SpoolFile, AFolderThatCannotHoldItIsAnError) {
  testing::TempDir dir;
  EXPECT_THROW(SpoolFile(dir.file("missing")), std::system_error);
}

}  // namespace
}  // namespace brevanto::core
