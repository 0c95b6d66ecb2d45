#pragma once
// The logger of the chart-of-accounts templates (module target "coa_templates").

#include "core/log.h"

namespace brevanto::coa {

inline std::shared_ptr<spdlog::logger> log() { return core::module_logger("coa_templates"); }

}  // namespace brevanto::coa
