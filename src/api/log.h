#pragma once
// Loggers of the API frame, one per module target, sharing the sinks and level of the
// program's default logger.

#include <memory>
#include <string>

#include <spdlog/spdlog.h>

namespace brevanto::api {

// Made on first use from the default logger; later calls return the same logger.
std::shared_ptr<spdlog::logger> module_logger(const std::string& target);

// The target of the error replies and of the request trace.
inline constexpr const char* kRoutesTarget = "brevanto_api::routes";

}  // namespace brevanto::api
