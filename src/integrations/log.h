#pragma once
// The integrations framework's logger (module target "integrations").

#include <memory>

namespace spdlog {
class logger;
}

namespace brevanto::integrations {

std::shared_ptr<spdlog::logger> log();

}  // namespace brevanto::integrations
