/*
 * Finds the "storage" logger in spdlog's registry, or clones it from the default logger and
 * registers it on first use.
 */
#include "storage/log.h"

#include <spdlog/spdlog.h>

#include <mutex>

namespace brevanto::storage {

std::shared_ptr<spdlog::logger> log() {
  static std::mutex mu;
  // Held over lookup and registration together, because spdlog throws when a name is registered
  // twice.
  std::lock_guard lock(mu);
  if (auto existing = spdlog::get("storage")) return existing;
  auto made = spdlog::default_logger()->clone("storage");
  spdlog::register_logger(made);
  return made;
}

}  // namespace brevanto::storage
