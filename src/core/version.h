#pragma once

namespace brevanto {

inline constexpr const char* kVersion = "0.95.24";

}  // namespace brevanto
