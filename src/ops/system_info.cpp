/*
 * Turns the text the Linux kernel and os-release offer into figures for the system monitor. Files
 * are read whole through read_text(), where a failed read becomes an empty result, and small
 * parsers then pick out one line or a few counted fields. Nothing is kept between calls. The
 * processor share is the one figure that needs two samples, so process_use() blocks its caller for
 * the interval, while the others take a single pass.
 */
#include "ops/system_info.h"

#include <charconv>
#include <limits>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "core/file.h"

namespace brevanto::ops {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_text(const fs::path& path) {
  try {
    return core::read_whole_file(path);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

std::optional<std::uint64_t> to_number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits at the start are enough, so "7\n" gives 7. An empty text, a sign or blank in front, or
  // a number beyond 64 bits gives nothing.
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The value of a "Name:   1234 kB" line, in bytes.
std::optional<std::uint64_t> kilobytes_line(const std::string& text, std::string_view name) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The colon must follow the name directly, so a longer name with the same beginning is passed
    // over.
    if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') continue;
    std::istringstream fields(line.substr(name.size() + 1));
    std::string number, unit;
    fields >> number >> unit;
    const auto value = to_number(number);
    if (!value) return std::nullopt;
    // "VmRSS:   1234 kB" gives 1263616.
    return unit == "kB" ? *value * 1024 : *value;
  }
  return std::nullopt;
}

// utime + stime of <proc>/<pid>/stat; the fields are counted after the command name's last
// ")", since the name itself may hold blanks and parentheses.
std::optional<std::uint64_t> process_ticks(const SystemSources& sources, std::uint32_t pid) {
  const auto text = read_text(sources.proc / std::to_string(pid) / "stat");
  if (!text) return std::nullopt;
  const std::size_t name_end = text->rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  // From "42 (a) b) S 1 ..." this leaves " S 1 ...", so the count starts at 3 with the state.
  std::istringstream fields(text->substr(name_end + 1));
  std::string field;
  std::uint64_t ticks = 0;
  for (int index = 3; fields >> field && index <= 15; ++index) {  // field 3 is the state
    // Passed over unparsed: some of these fields, such as the terminal's process group, can be -1,
    // which to_number() turns down.
    if (index < 14) continue;                                       // 14 utime, 15 stime
    const auto value = to_number(field);
    if (!value) return std::nullopt;
    ticks += *value;
    if (index == 15) return ticks;
  }
  return std::nullopt;
}

// All processors' ticks of the "cpu" line of <proc>/stat (user to steal; the guest times are
// already part of user).
std::optional<std::uint64_t> machine_ticks(const SystemSources& sources) {
  const auto text = read_text(sources.proc / "stat");
  // The blank after "cpu" matters: "cpu0" and the like are the lines of single processors.
  if (!text || !text->starts_with("cpu ")) return std::nullopt;
  std::istringstream fields(text->substr(4, text->find('\n') - 4));
  std::uint64_t total = 0;
  std::string field;
  for (int i = 0; i < 8 && fields >> field; ++i) {
    const auto value = to_number(field);
    if (!value) return std::nullopt;
    total += *value;
  }
  return total;
}

// An os-release value: unquoted, with its backslash escapes undone.
std::string os_release_value(std::string_view raw) {
  if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front()) {
    raw = raw.substr(1, raw.size() - 2);
  }
  std::string value;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // The character after a backslash is kept as it is, so \" becomes "; a backslash at the very
    // end stays.
    if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
    value += raw[i];
  }
  return value;
}

}  // namespace

std::optional<ProcessUse> process_use(const SystemSources& sources, std::uint32_t pid,
                                      std::chrono::milliseconds interval) {
  const auto status = read_text(sources.proc / std::to_string(pid) / "status");
  if (!status) return std::nullopt;
  ProcessUse use;
  // Kernel threads have no Vm lines; they report 0 here instead of failing the whole reading.
  use.rss_bytes = kilobytes_line(*status, "VmRSS").value_or(0);
  use.vsz_bytes = kilobytes_line(*status, "VmSize").value_or(0);
  const auto process_before = process_ticks(sources, pid);
  const auto machine_before = machine_ticks(sources);
  std::this_thread::sleep_for(interval);
  const auto process_after = process_ticks(sources, pid);
  const auto machine_after = machine_ticks(sources);
  // A process that ended during the sleep has no second sample, and a reused pid may show fewer
  // ticks, which would wrap the unsigned subtraction. The strict comparison of the machine's ticks
  // rules out a division by zero.
  if (process_before && machine_before && process_after && machine_after && *process_after >= *process_before &&
      *machine_after > *machine_before) {
    // 50 process ticks against 400 machine ticks give 12.5. With four processors, one kept fully
    // busy by the process reads as about 25, not 100.
    use.cpu_pct = static_cast<float>(100.0 * static_cast<double>(*process_after - *process_before) /
                                     static_cast<double>(*machine_after - *machine_before));
  } else {
    use.cpu_pct = std::numeric_limits<float>::quiet_NaN();
  }
  return use;
}

PhysicalMemory physical_memory(const SystemSources& sources) {
  const std::string text = read_text(sources.proc / "meminfo").value_or("");
  return {kilobytes_line(text, "MemTotal").value_or(0), kilobytes_line(text, "MemAvailable").value_or(0)};
}

std::optional<std::uint32_t> physical_cores(const SystemSources& sources) {
  std::set<std::pair<std::string, std::string>> cores;
  std::error_code error;
  for (fs::directory_iterator it(sources.cpu_sysfs, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // The directory also holds entries such as "cpufreq" and "cpuidle"; a digit must follow "cpu".
    if (!name.starts_with("cpu") || name.size() == 3 || !to_number(std::string_view(name).substr(3))) continue;
    const auto core_id = read_text(it->path() / "topology" / "core_id");
    if (!core_id) continue;  // an offline processor lists no topology
    // Core ids repeat from one package to the next, so the pair is what identifies a core. Two
    // hardware threads of one core give the same pair and count once.
    cores.emplace(read_text(it->path() / "topology" / "physical_package_id").value_or("0"), *core_id);
  }
  if (cores.empty()) return std::nullopt;
  return static_cast<std::uint32_t>(cores.size());
}

std::optional<std::string> os_name(const SystemSources& sources) {
  for (const fs::path& file : sources.os_release) {
    const auto text = read_text(file);
    if (!text) continue;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("PRETTY_NAME=")) continue;
      std::string value = os_release_value(line.substr(12));
      // An empty name does not end the search: later lines and then the next file are still tried.
      if (!value.empty()) return value;
    }
  }
  return std::nullopt;
}

}  // namespace brevanto::ops
