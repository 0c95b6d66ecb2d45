#pragma once
// The storage layer's logger (module target "storage").

#include <memory>

namespace spdlog {
class logger;
}

namespace brevanto::storage {

// Made on first use from the default logger's sinks and level, and registered under
// "storage" so that the log set-up and tests can reach it.
std::shared_ptr<spdlog::logger> log();

}  // namespace brevanto::storage
