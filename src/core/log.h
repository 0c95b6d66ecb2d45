#pragma once
// The one logger factory: every module logs through a clone of the program's default logger
// under its own target, so all share the sink and level filter that start-up installs.

#include <memory>
#include <string>

namespace spdlog {
class logger;
}

namespace brevanto::core {

// Made on first use from the default logger; later calls return the same logger.
std::shared_ptr<spdlog::logger> module_logger(const std::string& target);

}  // namespace brevanto::core
