#pragma once
// A property a target checks beyond "does not crash": a broken one ends the input with an
// exception that no target takes, which libFuzzer reports as a crash and the replay test as a
// failure.

#include <stdexcept>
#include <string>

namespace brevanto::fuzz {

inline void require(bool holds, const std::string& what) {
  if (!holds) throw std::logic_error("property broken: " + what);
}

}  // namespace brevanto::fuzz
