#pragma once
// Consistent copies of the live database, taken by SQLite itself (VACUUM INTO): every
// committed change is in them, those still in the write-ahead log included, and a write that
// runs meanwhile cannot tear them. The backup files and the database downloads both use them.

#include <filesystem>
#include <string>

namespace brevanto::backup {

// Writes the copy into target, which must not exist or be an empty file. The database is
// opened without the create flag, so a wrong path never leaves an empty database behind.
// Throws std::runtime_error with SQLite's message.
void snapshot_database(const std::filesystem::path& database, const std::filesystem::path& target);

// The copy read whole into memory. It passes through an owner-only file under a fresh name in
// work_dir (a TempFile named kSnapshotScratch), which is removed before this returns, also when
// it fails. Throws std::system_error for file errors, std::runtime_error with SQLite's message
// for database errors.
std::string read_database_snapshot(const std::filesystem::path& database, const std::filesystem::path& work_dir);

}  // namespace brevanto::backup
