#pragma once
// Consistent copies of the live database, taken by SQLite itself (VACUUM INTO): every
// committed change is in them, those still in the write-ahead log included, and a write that
// runs meanwhile cannot tear them. The backup files and the database downloads both use them.

#include <filesystem>

namespace brevanto::backup {

// Writes the copy into target, which must not exist or be an empty file. The database is
// opened without the create flag, so a wrong path never leaves an empty database behind.
// Throws std::runtime_error with SQLite's message.
void snapshot_database(const std::filesystem::path& database, const std::filesystem::path& target);

}  // namespace brevanto::backup
