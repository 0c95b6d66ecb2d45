/*
 * Compares the calling point with an environment variable that is read again on each call, and on
 * a match parks the calling thread for good while other threads keep running.
 */
#include "core/test_stop.h"

#ifdef BREVANTO_TEST_STOPS

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/log.h"

namespace brevanto::core {

void test_stop(std::string_view point, int step) {
  const char* wanted = std::getenv("BREVANTO_TEST_STOP");
  const std::string here = std::string(point) + ":" + std::to_string(step);
  if (wanted == nullptr || here != wanted) return;
  module_logger("brevanto")->warn("Test stop at {}", here);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace brevanto::core

#endif
