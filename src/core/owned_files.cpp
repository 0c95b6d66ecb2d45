#include "core/owned_files.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <system_error>

namespace brevanto::core {
namespace fs = std::filesystem;
namespace {

// The process id after the prefix; nothing for any other name.
std::optional<pid_t> owner_of(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  const auto underscore = name.find('_');
  if (underscore == 0 || underscore == std::string_view::npos) return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + underscore, pid);
  if (error != std::errc() || end != name.data() + underscore || pid <= 0) return std::nullopt;
  return pid;
}

// A process that exists (one of another user included); a reused id counts, which keeps a file.
bool process_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

std::string owned_name_prefix(std::string_view prefix) {
  return std::string(prefix) + std::to_string(::getpid()) + "_";
}

std::size_t remove_abandoned_files(const fs::path& folder, std::initializer_list<std::string_view> prefixes) {
  const pid_t self = ::getpid();
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    for (std::string_view prefix : prefixes) {
      const auto owner = owner_of(name, prefix);
      if (!owner) continue;
      std::error_code ignored;  // a file that cannot go stays for the next start
      if ((*owner == self || !process_runs(*owner)) && fs::remove(it->path(), ignored)) ++removed;
      break;
    }
  }
  return removed;
}

}  // namespace brevanto::core
