#pragma once
// A child process for tests that run the real server binary or a tool: started with exactly
// the given arguments, environment and working folder, its output in files, and ended
// (SIGTERM, then SIGKILL) when the object goes, also when a test fails half-way.
//
// Every child a test starts (spawn_child) also ends when the test process dies, however it
// dies: it holds no port, file or output pipe (CTest's) past the test. The kernel sends the
// signal when the thread that started the child ends, so children are started from the test's
// own thread, never from a short-lived helper thread.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevanto::testing {

struct ChildOptions {
  std::vector<std::string> argv;  // argv[0]: a path, or a name looked up on PATH
  std::optional<std::vector<std::string>> environment;  // "NAME=value"; absent: this process's
  std::filesystem::path working_dir;                    // empty: this process's
  int stdout_fd = -1;                                   // -1: this process's
  int stderr_fd = -1;                                   // -1: this process's
};

// Starts the child, which gets SIGKILL when the starting thread (and so the test) ends; returns
// its process id. Throws std::runtime_error when it cannot be started.
pid_t spawn_child(const ChildOptions& options);

struct ProcessOptions {
  std::filesystem::path program;
  std::vector<std::string> environment;  // "NAME=value"; nothing else is inherited
  std::filesystem::path working_dir;
  std::filesystem::path stdout_file;  // empty: /dev/null
  std::filesystem::path stderr_file;  // empty: /dev/null
  std::vector<std::string> arguments;  // after the program's own name, passed as they are
};

class Process {
 public:
  explicit Process(const ProcessOptions& options);  // throws std::runtime_error
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The exit status (128 + signal for a signal), or nothing when it still runs after timeout.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
  bool running();
  // Ends the process and waits for it.
  void stop();
  // Ends the process at once (SIGKILL), as a crash would, and waits for it.
  void kill();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A TCP port, free a moment ago on every address, that no client connection takes meanwhile.
int free_loopback_port();

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Writes text as the whole content of a file, byte for byte; throws when it cannot.
void write_file(const std::filesystem::path& path, const std::string& text);

// The environment entry that starts a server process on port.
std::string port_env(int port);

}  // namespace brevanto::testing
