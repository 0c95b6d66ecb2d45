#pragma once
// Runs an outside program from an argument vector (no shell), standard input from /dev/null
// or the bytes given, both outputs captured, within a time limit, with the server's
// environment and OMP_THREAD_LIMIT=1. The program gets a process group of its own, so that a
// program past its limit is killed together with whatever it started.

#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::ocr {

struct ProgramRun {
  int exit_code = 0;               // when the program exited
  std::optional<int> signal;       // when a signal ended it (a kill past a limit included)
  bool timed_out = false;          // killed past the time limit
  bool output_overflow = false;    // killed for writing more than the output limit
  std::string out;
  std::string err;

  bool succeeded() const { return !signal && exit_code == 0; }
  // "exit status: 1", "signal: 9 (SIGKILL)".
  std::string status_text() const;
};

struct ProgramOptions {
  std::chrono::milliseconds time_limit{60'000};
  // Fed to the program's standard input, which is then closed; without it standard input is
  // /dev/null. A program that stops reading early only loses the rest.
  std::optional<std::string_view> input;
  // Standard output and standard error beyond this many bytes each: the program is killed.
  std::size_t max_output_bytes = std::numeric_limits<std::size_t>::max();
};

// program is a path, or a name looked up on the search path. Throws std::system_error when it
// cannot be started.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const ProgramOptions& options);
inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                              std::chrono::milliseconds time_limit) {
  return run_program(program, arguments, ProgramOptions{time_limit, std::nullopt});
}

}  // namespace brevanto::ocr
