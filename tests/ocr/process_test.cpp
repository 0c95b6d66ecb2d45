// The one road by which the server starts an outside program: the limits the program runs
// under, the CPU-time limit that holds when nobody watches the clock, and the slots that let
// only a few run at once.

#include "ocr/process.h"

#include <gtest/gtest.h>

#include <system_error>
#include <vector>

namespace brevanto::ocr {
namespace {

using namespace std::chrono_literals;

// The limits as the program itself sees them, through the shell's ulimit: address space in
// KiB, CPU time and core file size.
TEST(RunProgram, TheProgramRunsUnderItsLimits) {
  struct Case {
    const char* what;
    ProgramOptions options;
    std::string limits;
  };
  const auto options = [](std::chrono::milliseconds time, std::optional<std::chrono::seconds> cpu, std::uint64_t memory) {
    ProgramOptions o;
    o.time_limit = time;
    o.cpu_limit = cpu;
    o.memory_bytes = memory;
    return o;
  };
  const Case cases[] = {
      {"the CPU time given", options(60s, 7s, 64 << 20), "65536\n7\n0\n"},
      {"the CPU time of the time limit, rounded up", options(2500ms, std::nullopt, 512 << 20), "524288\n3\n0\n"},
      {"at least a second of CPU time", options(200ms, std::nullopt, 64 << 20), "65536\n1\n0\n"},
      {"the default address space", ProgramOptions{}, "1048576\n60\n0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = run_program("sh", {"-c", "ulimit -v; ulimit -t; ulimit -c"}, c.options);
    EXPECT_TRUE(run.succeeded()) << run.status_text() << run.err;
    EXPECT_EQ(run.out, c.limits);
  }
}

// A program that spins is killed by the kernel once its CPU time is used up, long before its
// wall-time limit.
TEST(RunProgram, ACpuBoundProgramEndsAtItsCpuLimit) {
  ProgramOptions options;
  options.time_limit = 10min;
  options.cpu_limit = 1s;
  const ProgramRun run = run_program("sh", {"-c", "while :; do :; done"}, options);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.signal, SIGKILL) << run.status_text();
}

// Nothing but the three standard descriptors reaches the program, and it has a process group
// of its own.
TEST(RunProgram, TheProgramGetsOnlyItsStandardDescriptorsAndAGroupOfItsOwn) {
  // The shell's descriptors, then its process group and its own id, each on a line.
  const ProgramRun run = run_program("sh", {"-c", "ls /proc/$$/fd; cut -d' ' -f5 /proc/$$/stat; echo $$"}, 10s);
  ASSERT_TRUE(run.succeeded()) << run.err;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < run.out.size();) {
    const std::size_t end = run.out.find('\n', at);
    lines.push_back(run.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_EQ((std::vector<std::string>(lines.begin(), lines.begin() + 3)), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(lines[3], lines[4]);
}

TEST(RunProgram, AMissingProgramIsReportedAsNotStarted) {
  for (const std::string program : {"/nonexistent/tesseract", "brevanto-no-such-program"}) {
    SCOPED_TRACE(program);
    try {
      run_program(program, {}, 10s);
      ADD_FAILURE() << "started";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
  }
}

TEST(ChildSlots, AFullSetRefusesAtOnceAndAGivenBackSlotServesAgain) {
  ChildSlots slots(2);
  std::optional<ChildSlots::Slot> first = slots.try_take();
  std::optional<ChildSlots::Slot> second = slots.try_take();
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(slots.try_take());
  first.reset();
  EXPECT_TRUE(slots.try_take());  // taken and given back at once
  EXPECT_TRUE(slots.try_take());
  second.reset();
  EXPECT_EQ(slots.capacity(), 2u);
}

// While every slot of the server is taken, no program starts; the slot of a run is given back
// when it ends.
TEST(ChildSlots, RunProgramTakesASlotOfTheServer) {
  EXPECT_GE(child_slots().capacity(), 2u);
  std::vector<ChildSlots::Slot> taken;
  while (std::optional<ChildSlots::Slot> slot = child_slots().try_take()) taken.push_back(std::move(*slot));
  EXPECT_EQ(taken.size(), child_slots().capacity());
  EXPECT_THROW(run_program("true", {}, 10s), ChildrenBusy);
  taken.pop_back();
  EXPECT_TRUE(run_program("true", {}, 10s).succeeded());
  EXPECT_TRUE(run_program("true", {}, 10s).succeeded());
}

}  // namespace
}  // namespace brevanto::ocr
