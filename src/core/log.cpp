/*
 * Looks the target up in spdlog's registry and, on a miss, registers a clone of the default
 * logger.
 */
#include "core/log.h"

#include <spdlog/spdlog.h>

namespace brevanto::core {

std::shared_ptr<spdlog::logger> module_logger(const std::string& target) {
  if (auto existing = spdlog::get(target)) return existing;
  // The clone copies the level set at this moment.
  auto made = spdlog::default_logger()->clone(target);
  try {
    spdlog::register_logger(made);
  } catch (const spdlog::spdlog_ex&) {
    // Another thread registered it first.
    if (auto existing = spdlog::get(target)) return existing;
  }
  return made;
}

}  // namespace brevanto::core
