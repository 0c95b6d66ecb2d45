// The test programs' entry: the time zone database is loaded before any test starts threads,
// as the server loads it before its workers start.

#include <gtest/gtest.h>

#include "core/clock.h"

int main(int argc, char** argv) {
  brevanto::core::load_time_zones();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
