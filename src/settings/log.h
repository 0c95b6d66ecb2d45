#pragma once
// The settings' logger.

#include <spdlog/spdlog.h>

#include "core/log.h"

namespace brevanto::settings {

inline std::shared_ptr<spdlog::logger> log() { return core::module_logger("brevanto_api::routes::settings"); }

}  // namespace brevanto::settings
