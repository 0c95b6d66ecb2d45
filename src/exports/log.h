#pragma once
// The exports' logger.

#include <spdlog/spdlog.h>

#include "core/log.h"

namespace brevanto::exports {

inline std::shared_ptr<spdlog::logger> log() { return core::module_logger("brevanto_api::routes::exports"); }

}  // namespace brevanto::exports
