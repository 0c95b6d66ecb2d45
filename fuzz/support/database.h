#pragma once
// The database of the targets that read into one: a migrated file in a temp folder, seeded as
// start-up seeds it, with the companies "default" and "acme", acme on the built-in chart "algemeen" with two relations that
// bank lines and invoices can be matched to. It is made anew after every kRenewal inputs, so
// that what the inputs write never grows past a bound nor slows the run down.

#include <cstddef>

#include "storage/sqlite_storage.h"

namespace brevanto::fuzz {

inline constexpr const char* kCompany = "acme";
inline constexpr std::size_t kRenewal = 500;

// The database for the next input.
const storage::SqliteStorage& database();

}  // namespace brevanto::fuzz
