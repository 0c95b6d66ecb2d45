// Every input that ever crashed a reader is kept in fuzz/crashes/<target>/ and runs here
// through that target's own body, compiled by the project's compiler, so no later change
// brings the crash back. Every target also takes an empty input, so each body runs in
// make test and not only under make fuzz.

#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/fuzz.h"
#include "support/process.h"

namespace brevanto::fuzz {
namespace {

namespace fs = std::filesystem;

const Target* find_target(std::string_view name) {
  for (const Target& target : registered_targets()) {
    if (target.name == name) return &target;
  }
  return nullptr;
}

TEST(FuzzReplay, EveryTargetFileRegistersItsTargetUnderItsName) {
  std::size_t files = 0;
  for (const auto& file : fs::directory_iterator(fs::path(FUZZ_FOLDER) / "targets")) {
    EXPECT_NE(find_target(file.path().stem().string()), nullptr) << file.path();
    ++files;
  }
  EXPECT_EQ(registered_targets().size(), files);
}

TEST(FuzzReplay, EveryKeptInputRunsThroughItsTarget) {
  make_library_faults_fatal();
  std::size_t inputs = 0;
  for (const auto& folder : fs::directory_iterator(fs::path(FUZZ_FOLDER) / "crashes")) {
    const Target* target = find_target(folder.path().filename().string());
    ASSERT_NE(target, nullptr) << "inputs kept for no target: " << folder.path();
    for (const auto& file : fs::directory_iterator(folder.path())) {
      SCOPED_TRACE(file.path().string());
      target->body(testing::read_file(file.path()));
      ++inputs;
    }
  }
  EXPECT_GT(inputs, 0u);
}

TEST(FuzzReplay, EveryTargetTakesAnEmptyInput) {
  make_library_faults_fatal();
  for (const Target& target : registered_targets()) {
    SCOPED_TRACE(std::string(target.name));
    target.body({});
  }
}

}  // namespace
}  // namespace brevanto::fuzz
