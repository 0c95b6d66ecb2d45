/*
 * Runs the server, passing its result on as the exit code; a standard exception is printed and
 * gives 1.
 */
#include <exception>
#include <iostream>

#include "web/startup.h"
#include "web/startup_error.h"

int main() {
  try {
    return brevanto::web::run_server();
  } catch (const brevanto::web::StartupError& e) {
    std::cerr << e.what() << '\n';
  } catch (const std::exception& e) {
    std::cerr << "Server error: " << e.what() << '\n';
  }
  return 1;
}
