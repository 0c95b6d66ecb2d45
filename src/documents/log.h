#pragma once
// The documents' logger.

#include <spdlog/spdlog.h>

#include "core/log.h"

namespace brevanto::documents {

inline std::shared_ptr<spdlog::logger> log() { return core::module_logger("brevanto_api::routes::documents"); }

}  // namespace brevanto::documents
