#pragma once
// What the system monitor needs to know of the machine and of a process, read on Linux from
// /proc, the CPU topology in sysfs and os-release. Each figure is read when asked for; a
// figure that cannot be read comes back as nothing (or 0), never as an error. The places read
// are parameters, so tests can point them at files of their own.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevanto::ops {

struct SystemSources {
  std::filesystem::path proc = "/proc";
  std::filesystem::path cpu_sysfs = "/sys/devices/system/cpu";
  std::vector<std::filesystem::path> os_release = {"/etc/os-release", "/usr/lib/os-release"};
};

struct ProcessUse {
  std::uint64_t rss_bytes = 0;  // resident memory (VmRSS)
  std::uint64_t vsz_bytes = 0;  // virtual size (VmSize)
  // The process's share of all processor time over the interval, in percent: its user and
  // system ticks (<proc>/<pid>/stat) against those of every processor (<proc>/stat). Not a
  // finite number when the machine's ticks did not move or could not be read.
  float cpu_pct = 0;
};

// Nothing when <proc>/<pid>/status cannot be read (no such process).
std::optional<ProcessUse> process_use(const SystemSources& sources, std::uint32_t pid,
                                      std::chrono::milliseconds interval);

struct PhysicalMemory {
  std::uint64_t total_bytes = 0;      // MemTotal
  std::uint64_t available_bytes = 0;  // MemAvailable
};
// Each 0 when <proc>/meminfo does not give it.
PhysicalMemory physical_memory(const SystemSources& sources);

// The distinct (package, core) pairs of the processors' topology; nothing when none is listed.
std::optional<std::uint32_t> physical_cores(const SystemSources& sources);

// PRETTY_NAME of the first os-release file that names one.
std::optional<std::string> os_name(const SystemSources& sources);

}  // namespace brevanto::ops
