#pragma once
// A fuzz target: one reader of outside input, fed one input at a time. Its body runs the reader
// and takes the refusals the reader promises; anything else it lets through is a finding (a
// crash, a sanitizer report, an exception no caller expects).
//
//   BREVANTO_FUZZ_TARGET(bank_mt940) {  // input: std::string_view
//     try {
//       bank::parse_mt940(input, [](const std::string&) { return 2; });
//     } catch (const core::DomainError&) {
//     }
//   }
//
// Built by `make fuzz` (BREVANTO_FUZZ_MAIN) the file is a libFuzzer program of its own. Built
// into the replay test, its body is registered under its name, and every input kept in
// fuzz/crashes/<name>/ runs through it again.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace brevanto::fuzz {

using TargetBody = void (*)(std::string_view input);

struct Target {
  std::string_view name;
  TargetBody body;
};

// What a fuzz program sets up before its first input: no broken pipe ends it, no log is
// written, the database files skip their syncs, the time zones are loaded, and library faults
// end it.
void prepare_process();
// A library's report of its own misuse (GLib's criticals, as GMime gives them) ends the
// program, as a sanitizer's report does, rather than passing as a line on standard error.
void make_library_faults_fatal();

// The replay test's registry.
bool register_target(std::string_view name, TargetBody body);
const std::vector<Target>& registered_targets();

}  // namespace brevanto::fuzz

#ifdef BREVANTO_FUZZ_MAIN
#define BREVANTO_FUZZ_ENTRY(name)                                                       \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {                                  \
    ::brevanto::fuzz::prepare_process();                                                \
    return 0;                                                                           \
  }                                                                                     \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {   \
    fuzz_##name(std::string_view(reinterpret_cast<const char*>(data), size));           \
    return 0;                                                                           \
  }
#else
#define BREVANTO_FUZZ_ENTRY(name) \
  [[maybe_unused]] static const bool fuzz_registered_##name = ::brevanto::fuzz::register_target(#name, &fuzz_##name);
#endif

#define BREVANTO_FUZZ_TARGET(name)                 \
  static void fuzz_##name(std::string_view input); \
  BREVANTO_FUZZ_ENTRY(name)                        \
  static void fuzz_##name(std::string_view input)
