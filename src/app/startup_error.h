#pragma once
// A fatal start-up failure: the program's entry writes "{message}: {detail}" to standard
// error and ends with a failure status; a failure after the log is set up is logged too.

#include <stdexcept>
#include <string>

namespace brevanto::app {

struct StartupError : std::runtime_error {
  StartupError(const std::string& message, const std::string& detail)
      : std::runtime_error(message + ": " + detail), message(message), detail(detail) {}
  std::string message;
  std::string detail;
};

}  // namespace brevanto::app
