// Scratch files named after the process that made them: a start removes those of processes that
// ended, and of itself (it has made none yet), and keeps those of processes that still run.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "core/owned_files.h"
#include "support/temp_dir.h"

namespace brevanto::core {
namespace {

namespace fs = std::filesystem;

// The id of a process that has ended.
pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

TEST(OwnedFiles, AStartRemovesTheFilesOfEndedProcessesAndOfItself) {
  testing::TempDir dir;
  const std::string ended = std::to_string(ended_process());
  const std::string running = std::to_string(::getppid());
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {".snap_" + ended + "_abcdef", true},
      {".snap_" + ended + "_abcdef-journal", true},
      {".stage_" + ended + "_ghijkl", true},
      {owned_name_prefix(".snap_") + "mnopqr", true},
      {".snap_" + running + "_abcdef", false},
      {".snap_abcdef", false},                // no process id
      {".snap__" + ended + "_abcdef", false},  // not a name this prefix makes
      {".other_" + ended + "_abcdef", false},
  };
  for (const Case& c : cases) std::ofstream(dir.file(c.name)) << "x";

  EXPECT_EQ(remove_abandoned_files(dir.path(), {".snap_", ".stage_"}), 4u);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir.file(c.name)), !c.removed) << c.name;
}

}  // namespace
}  // namespace brevanto::core
