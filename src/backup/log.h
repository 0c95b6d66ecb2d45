#pragma once
// The backups' logger: start-up's and the loops' target "brevanto", where an operator looks.

#include <spdlog/spdlog.h>

#include "core/log.h"

namespace brevanto::backup {

inline std::shared_ptr<spdlog::logger> log() { return core::module_logger("brevanto"); }

}  // namespace brevanto::backup
