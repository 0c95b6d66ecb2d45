#pragma once
// Whole-file reads.

#include <filesystem>
#include <string>

namespace brevanto::core {

// The whole content of a file; throws std::system_error with the system's reason (a folder
// gives "Is a directory").
std::string read_whole_file(const std::filesystem::path& path);

}  // namespace brevanto::core
