#pragma once
// The integrations framework's logger (module target "integrations").

#include "core/log.h"

namespace brevanto::integrations {

inline std::shared_ptr<spdlog::logger> log() { return core::module_logger("integrations"); }

}  // namespace brevanto::integrations
