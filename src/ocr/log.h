#pragma once
// The text recognition's logger.

#include <spdlog/spdlog.h>

#include "core/log.h"

namespace brevanto::ocr {

inline std::shared_ptr<spdlog::logger> log() { return core::module_logger("brevanto_api::routes::ocr"); }

}  // namespace brevanto::ocr
