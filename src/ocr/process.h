#pragma once
// Runs an outside program from an argument vector (no shell), standard input from /dev/null
// or the bytes given, both outputs captured, with the server's environment and
// OMP_THREAD_LIMIT=1. Every program that reads an uploaded file runs through here, bound to the
// server (core/child_process.h): it dies with the server, runs under a CPU-time and an
// address-space limit, and past its wall-time limit it is killed with whatever it started. A
// run holds a slot of child_slots() while it lasts: a few run at once, and past that the next
// one is refused at once with ChildrenBusy rather than queued.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

inline constexpr std::uint64_t kDefaultChildMemoryBytes = std::uint64_t{1024} * 1024 * 1024;

struct ProgramOptions {
  std::chrono::milliseconds time_limit{60'000};
  // The CPU time the program may use before the kernel kills it; none: the time limit, rounded
  // up to whole seconds.
  std::optional<std::chrono::seconds> cpu_limit;
  // The program's address space.
  std::uint64_t memory_bytes = kDefaultChildMemoryBytes;
  // Fed to the program's standard input, which is then closed; without it standard input is
  // /dev/null. A program that stops reading early only loses the rest.
  std::optional<std::string_view> input;
  // Standard output and standard error beyond this many bytes each: the program is killed.
  std::size_t max_output_bytes = std::numeric_limits<std::size_t>::max();
};

// Thrown by run_program when every slot is taken; the caller answers "busy, try again".
struct ChildrenBusy : std::exception {
  const char* what() const noexcept override { return "too many outside programs running"; }
};

// A counter of running programs with a fixed capacity.
class ChildSlots {
 public:
  explicit ChildSlots(std::size_t capacity) : capacity_(capacity) {}
  ChildSlots(const ChildSlots&) = delete;
  ChildSlots& operator=(const ChildSlots&) = delete;

  // One taken slot, given back when it goes.
  class Slot {
   public:
    Slot(Slot&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (owner_ != nullptr) owner_->give_back();
    }

   private:
    friend class ChildSlots;
    explicit Slot(ChildSlots& owner) : owner_(&owner) {}
    ChildSlots* owner_;
  };

  // A slot when one is free; never waits.
  std::optional<Slot> try_take();
  std::size_t capacity() const { return capacity_; }

 private:
  void give_back();
  std::mutex mu_;
  std::size_t capacity_;
  std::size_t taken_ = 0;
};

// The server's slots: two per processor core.
ChildSlots& child_slots();

// program is a path, or a name looked up on the search path. Throws ChildrenBusy when no slot
// is free, std::system_error when the program cannot be started.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const ProgramOptions& options);
inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                              std::chrono::milliseconds time_limit) {
  ProgramOptions options;
  options.time_limit = time_limit;
  return run_program(program, arguments, options);
}

}  // namespace brevanto::ocr
