#pragma once
// Runs an outside program from an argument vector (no shell), standard input from /dev/null,
// both outputs captured, within a time limit, with the server's environment and
// OMP_THREAD_LIMIT=1. The program gets a process group of its own, so
// that a program past its limit is killed together with whatever it started.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace brevanto::ocr {

struct ProgramRun {
  int exit_code = 0;               // when the program exited
  std::optional<int> signal;       // when a signal ended it (a kill past the limit included)
  bool timed_out = false;          // killed past the time limit
  std::string out;
  std::string err;

  bool succeeded() const { return !signal && exit_code == 0; }
  // "exit status: 1", "signal: 9 (SIGKILL)".
  std::string status_text() const;
};

// program is a path, or a name looked up on the search path. Throws std::system_error when it
// cannot be started.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds time_limit);

}  // namespace brevanto::ocr
