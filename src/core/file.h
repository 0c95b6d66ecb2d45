#pragma once
// Whole-file reads.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>

namespace brevanto::core {

// The whole content of a file; throws std::system_error with the system's reason (a folder
// gives "Is a directory", a file longer than max_bytes "File too large").
std::string read_whole_file(const std::filesystem::path& path,
                            std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

}  // namespace brevanto::core
