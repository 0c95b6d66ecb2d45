#pragma once
// Scratch files whose names carry the id of the process that made them: a prefix, the process
// id, "_", then anything (a random part, or the "-journal" that SQLite adds to a file it
// writes). A process killed during its work cannot remove them; the next start can, as it tells
// them from the files of processes that still run.

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace brevanto::core {

// prefix + this process's id + "_".
std::string owned_name_prefix(std::string_view prefix);

// Removes the files in folder named by one of the prefixes and a process that no longer runs, or
// this very process: for start-up, before the process makes any of its own (after a restart in
// a container the server often has the id it had before). The files of other running processes
// and every other name stay, as does a file that cannot be removed. Returns how many went.
std::size_t remove_abandoned_files(const std::filesystem::path& folder, std::initializer_list<std::string_view> prefixes);

}  // namespace brevanto::core
