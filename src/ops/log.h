#pragma once
// The server operations' logger: the settings routes' target, where the restart and the update
// check are requested.

#include <spdlog/spdlog.h>

#include "core/log.h"

namespace brevanto::ops {

inline std::shared_ptr<spdlog::logger> log() { return core::module_logger("brevanto_api::routes::settings"); }

}  // namespace brevanto::ops
