#include "integrations/log.h"

#include <spdlog/spdlog.h>

#include <mutex>

namespace brevanto::integrations {

// Made on first use from the default logger's sinks and level, like every module logger.
std::shared_ptr<spdlog::logger> log() {
  static std::mutex mu;
  std::lock_guard lock(mu);
  if (auto existing = spdlog::get("integrations")) return existing;
  auto made = spdlog::default_logger()->clone("integrations");
  spdlog::register_logger(made);
  return made;
}

}  // namespace brevanto::integrations
