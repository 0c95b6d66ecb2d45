// The test programs' entry: the time zone database is loaded before any test starts threads,
// as the server loads it before its workers start.

#include <gtest/gtest.h>

#include <csignal>

#include "core/clock.h"
#include "support/no_sync_vfs.h"

int main(int argc, char** argv) {
  // The tests' stand-in servers write to sockets whose client may have hung up mid-answer (a
  // client that gives up on a message does): that must fail the write, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  brevanto::testing::use_no_sync_files();
  brevanto::core::load_time_zones();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
