#pragma once
// The module targets of the API frame's loggers.

#include <spdlog/spdlog.h>

#include "core/log.h"

namespace brevanto::api {

using core::module_logger;

// The target of the error replies and of the request trace.
inline constexpr const char* kRoutesTarget = "brevanto_api::routes";

}  // namespace brevanto::api
