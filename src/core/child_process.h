#pragma once
// The one way the server starts another program: fork, then in the child only
// async-signal-safe calls until exec. The program gets the three descriptors given as its
// standard input, output and error and nothing else of the server (its sockets, its database,
// its log), and signals as a fresh start has them. It is either
//  - bound to the server: it is killed when the server ends, however the server ends (the
//    parent-death signal, which follows the thread that started it, so that thread waits for
//    the program); it runs in a process group of its own, so that a kill reaches whatever it
//    started, under a CPU-time and an address-space limit, and leaves no core file; or
//  - detached: in a session of its own and without limits, so that it outlives the server (the
//    restart helper, which starts the next one).

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace brevanto::core {

struct ChildLimits {
  std::uint64_t cpu_seconds = 0;  // past it the kernel kills the program
  std::uint64_t memory_bytes = 0;  // its address space
};

struct ChildStart {
  const char* path = nullptr;  // the file to run
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int input = -1;  // becomes standard input
  int output = -1;  // standard output
  int error = -1;   // standard error
  std::optional<ChildLimits> bound;  // none: detached
};

// Returns the program's process id once it runs. Throws std::system_error with the reason it
// could not be started; the child is collected then.
pid_t start_child(const ChildStart& start);

}  // namespace brevanto::core
