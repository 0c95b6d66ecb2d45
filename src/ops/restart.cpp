#include "ops/restart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/child_process.h"
#include "core/error.h"
#include "core/file.h"
#include "ops/log.h"

extern char** environ;

namespace brevanto::ops {
namespace {

// "$0" is the executable and "$@" its arguments, so no path or argument is ever part of the
// script's text.
constexpr const char* kShell = "/bin/sh";
constexpr const char* kHelperScript = "sleep 2.5; exec \"$0\" \"$@\"";
// The shell exports PWD by itself; the server's environment passes on as it was.
constexpr const char* kHelperScriptWithoutPwd = "unset PWD; sleep 2.5; exec \"$0\" \"$@\"";
constexpr auto kExitDelay = std::chrono::milliseconds(500);

std::string error_text(int error) { return std::generic_category().message(error); }

void check_runnable(const std::string& executable) {
  struct stat info {};
  if (::stat(executable.c_str(), &info) != 0) {
    throw std::runtime_error("cannot run " + executable + ": " + error_text(errno));
  }
  if (!S_ISREG(info.st_mode)) throw std::runtime_error("cannot run " + executable + ": not a file");
  if (::access(executable.c_str(), X_OK) != 0) {
    throw std::runtime_error("cannot run " + executable + ": " + error_text(errno));
  }
}

}  // namespace

std::optional<std::string> running_executable() {
  std::error_code error;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error || path.empty()) return std::nullopt;
  // The running file was replaced (an update): the path now names the new one.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

std::vector<std::string> running_arguments() {
  std::string cmdline;
  try {
    cmdline = core::read_whole_file("/proc/self/cmdline");
  } catch (const std::system_error&) {
    return {};
  }
  std::vector<std::string> arguments;
  std::size_t start = cmdline.find('\0');  // after the program's name
  while (start != std::string::npos && start + 1 < cmdline.size()) {
    const std::size_t end = cmdline.find('\0', start + 1);
    arguments.push_back(cmdline.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
    start = end;
  }
  return arguments;
}

int spawn_restart_helper(const std::string& executable, const std::vector<std::string>& arguments) {
  check_runnable(executable);
  const char* script = std::getenv("PWD") != nullptr ? kHelperScript : kHelperScriptWithoutPwd;
  std::vector<char*> argv{const_cast<char*>(kShell), const_cast<char*>("-c"), const_cast<char*>(script),
                          const_cast<char*>(executable.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Detached: no terminal or output stream of the server either.
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) throw std::runtime_error("cannot open /dev/null: " + error_text(errno));
  try {
    const pid_t pid = core::start_child({kShell, argv.data(), environ, null_fd, null_fd, null_fd, std::nullopt});
    ::close(null_fd);
    return pid;
  } catch (const std::system_error& e) {
    ::close(null_fd);
    throw std::runtime_error(std::string("cannot start ") + kShell + ": " + e.code().message());
  }
}

void restart_server() {
  log()->info("restart_app: admin requested process restart");
  static std::mutex mutex;
  static bool under_way = false;
  const std::lock_guard lock(mutex);
  // A second helper would start a second server on the same database and port.
  if (under_way) return;
  const std::optional<std::string> executable = running_executable();
  if (!executable) {
    throw core::DomainError::internal("restart helper spawn failed: the path of the running executable is unknown");
  }
  try {
    const int pid = spawn_restart_helper(*executable, running_arguments());
    log()->info("restart helper spawned via {} (pid {}, {})", kShell, pid, *executable);
  } catch (const std::runtime_error& e) {
    throw core::DomainError::internal(std::string("restart helper spawn failed: ") + e.what());
  }
  under_way = true;
  std::thread([] {
    std::this_thread::sleep_for(kExitDelay);
    log()->info("restart_app: exiting now");
    log()->flush();
    // No orderly shutdown: requests, loops and connections end with the process, as on a
    // crash, which SQLite's write-ahead log survives.
    std::_Exit(0);
  }).detach();
}

}  // namespace brevanto::ops
