// The machine and process figures, from files laid out as Linux lays them out, and from the
// running system itself.

#include "ops/system_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "support/temp_dir.h"

namespace brevanto::ops {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Creates the directories on the way and replaces an earlier file. The stream is a temporary that
// closes at the end of the statement, so the text is on disk before the code under test reads it.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Points every source into a temporary directory that starts out empty, so a test sees only the
// files it writes itself.
class FakeSystem : public ::testing::Test {
 protected:
  FakeSystem() {
    sources.proc = dir.file("proc");
    sources.cpu_sysfs = dir.file("sys/cpu");
    sources.os_release = {dir.file("etc/os-release"), dir.file("usr/os-release")};
  }
  testing::TempDir dir;
  SystemSources sources;
};

TEST_F(FakeSystem, ProcessAndMachineFromTheirFiles) {
  write(sources.proc / "42/status", "Name:\tbrevanto\nVmSize:\t  204800 kB\nVmRSS:\t   10240 kB\n");
  // The process name holds blanks and parentheses, so the fields can only be counted from the last
  // closing parenthesis. The 150 and 50 are the user and system ticks.
  write(sources.proc / "42/stat", "42 (my (odd) name) S 1 42 42 0 -1 0 0 0 0 0 150 50 0 0 20 0 9 0\n");
  write(sources.proc / "stat", "cpu  1000 0 500 8000 100 0 0 0 0 0\ncpu0 1 2 3\n");
  write(sources.proc / "meminfo", "MemTotal:       16000000 kB\nMemFree:  1 kB\nMemAvailable:    8000000 kB\n");
  // A core is known by its package and core id together. The four CPUs give the pairs 0/0, 0/0,
  // 0/1 and 1/0, so three cores; counting core ids alone would give two.
  for (const auto& [cpu, package, core] : {std::tuple{"cpu0", "0", "0"}, {"cpu1", "0", "0"}, {"cpu2", "0", "1"},
                                           {"cpu3", "1", "0"}}) {
    write(sources.cpu_sysfs / cpu / "topology/core_id", core);
    write(sources.cpu_sysfs / cpu / "topology/physical_package_id", package);
  }
  write(sources.cpu_sysfs / "cpu4/online", "0");  // offline: no topology
  // A directory whose name starts with "cpu" but which is no CPU; it must not disturb the count.
  write(sources.cpu_sysfs / "cpufreq/policy0", "");
  // Only the second os-release file exists here, and its escaped quotes must come out as plain
  // ones.
  write(sources.os_release[1], "NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 \\\"bookworm\\\"\"\n");

  const auto use = process_use(sources, 42, 0ms);
  ASSERT_TRUE(use.has_value());
  EXPECT_EQ(use->rss_bytes, 10240ull * 1024);
  EXPECT_EQ(use->vsz_bytes, 204800ull * 1024);
  EXPECT_TRUE(std::isnan(use->cpu_pct));  // the ticks did not move between the two readings
  const PhysicalMemory memory = physical_memory(sources);
  EXPECT_EQ(memory.total_bytes, 16000000ull * 1024);
  EXPECT_EQ(memory.available_bytes, 8000000ull * 1024);
  EXPECT_EQ(physical_cores(sources), 3u);  // cpu0 and cpu1 share a core
  EXPECT_EQ(os_name(sources), "Debian GNU/Linux 12 \"bookworm\"");
}

TEST_F(FakeSystem, WhatCannotBeReadIsNothingOrZero) {
  // Without a status file there is no answer at all; with one that lacks the memory lines, as
  // below, there is an answer with zeros.
  EXPECT_EQ(process_use(sources, 42, 0ms), std::nullopt);
  write(sources.proc / "42/status", "Name:\tbrevanto\n");
  const auto use = process_use(sources, 42, 0ms);
  ASSERT_TRUE(use.has_value());
  EXPECT_EQ(use->rss_bytes, 0u);
  EXPECT_FALSE(std::isfinite(use->cpu_pct));
  EXPECT_EQ(physical_memory(sources).total_bytes, 0u);
  EXPECT_EQ(physical_cores(sources), std::nullopt);
  EXPECT_EQ(os_name(sources), std::nullopt);
  write(sources.os_release[0], "NAME=Debian\n");  // no PRETTY_NAME in the first: the next is asked
  write(sources.os_release[1], "PRETTY_NAME='Other'\n");
  EXPECT_EQ(os_name(sources), "Other");
}

TEST(RealSystem, TheTestProgramItself) {
  const SystemSources sources;
  const auto use = process_use(sources, static_cast<std::uint32_t>(::getpid()), 50ms);
  ASSERT_TRUE(use.has_value());
  EXPECT_GT(use->rss_bytes, 0u);
  EXPECT_GE(use->vsz_bytes, use->rss_bytes);
  // Within 50 ms the tick counters may not move, which leaves no finite percentage, so both
  // outcomes are accepted.
  EXPECT_TRUE(!std::isfinite(use->cpu_pct) || (use->cpu_pct >= 0 && use->cpu_pct <= 100));
  EXPECT_GT(physical_memory(sources).available_bytes, 0u);
}

}  // namespace
}  // namespace brevanto::ops
