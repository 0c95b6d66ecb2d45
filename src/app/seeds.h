#pragma once
// What every start makes sure a database holds: the two fixed companies, the built-in bank
// import profiles, the installation-wide default settings, the permission catalogue with the
// system groups, and on request the first administrator. Rows that exist are left alone.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "storage/sqlite_storage.h"

namespace brevanto::app {

struct DefaultSetting {
  std::string_view key, value, description;
};

extern const std::array<DefaultSetting, 84> DEFAULT_SETTINGS;

// INSERT OR IGNORE of every row (the bank profiles: bank::builtin_bank_profiles()), in one
// transaction that writes nothing when every row is there; a failing statement ends the seed
// without a log line and without any of its rows.
void seed_bank_profiles(const storage::SqliteStorage& storage);
void seed_default_settings(const storage::SqliteStorage& storage);

// The first administrator "admin": with ADMIN_PASSWORD (not empty) as its password, else in
// single-user mode with a random password that is never kept, else none (the first-run set-up
// makes one). An account is written, and the log says it was made, only while there is no
// user. Throws StartupError.
void bootstrap_first_admin(const storage::SqliteStorage& storage, const std::string& database_url);

// Every seed in order; throws StartupError for the fatal ones.
void seed_database(const storage::SqliteStorage& storage, const std::string& database_url);

}  // namespace brevanto::app
