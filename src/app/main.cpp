/*
 * Answers the command line or runs the server, and turns the outcome into the exit status: the
 * answer's own, run_server's result, or 1 after a caught exception's message on standard error.
 */
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "app/startup.h"
#include "app/startup_error.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (const auto answer = brevanto::app::command_line_answer(arguments)) {
    (answer->on_standard_error ? std::cerr : std::cout) << answer->text;
    return answer->exit_status;
  }
  try {
    return brevanto::app::run_server();
  } catch (const brevanto::app::StartupError& e) {
    std::cerr << e.what() << '\n';
  } catch (const std::exception& e) {
    std::cerr << "Server error: " << e.what() << '\n';
  }
  return 1;
}
