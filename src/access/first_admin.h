#pragma once
// The first administrator: made at start-up when the database has no user, or by the
// first-run set-up while no user exists. Either way the user, its access to company "default"
// and its membership of the system group "Admin" there are one transaction, so a failure
// leaves no administrator behind who cannot use any company.

#include <optional>
#include <string>

#include "access/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::access {

// Ensures the first administrator ("Administrator") when no user exists; else does nothing.
// True when it made the account.
bool ensure_admin_user(const storage::SqliteStorage& storage, const std::string& username,
                       const std::string& password_hash);

// Whether no user exists yet.
bool needs_setup(const storage::SqliteStorage& storage);

// Makes the first administrator from the set-up form (it does not log in); returns the user
// name as stored (trimmed). Throws Validation "error.auth.setup_already_done",
// "error.auth.username_required", "error.auth.password_too_short" (under 6 bytes).
std::string first_run_setup(const storage::SqliteStorage& storage, const std::string& username,
                            const std::string& password, const std::optional<std::string>& display_name);

}  // namespace brevanto::access
