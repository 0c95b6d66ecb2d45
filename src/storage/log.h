#pragma once
// The storage layer's logger (module target "storage").

#include "core/log.h"

namespace brevanto::storage {

inline std::shared_ptr<spdlog::logger> log() { return core::module_logger("storage"); }

}  // namespace brevanto::storage
