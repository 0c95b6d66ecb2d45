#include <exception>
#include <iostream>

#include "app/startup.h"
#include "app/startup_error.h"

int main() {
  try {
    return brevanto::app::run_server();
  } catch (const brevanto::app::StartupError& e) {
    std::cerr << e.what() << '\n';
  } catch (const std::exception& e) {
    std::cerr << "Server error: " << e.what() << '\n';
  }
  return 1;
}
