#pragma once
// A logged-in user changes the own password (proving the current one) and the own locale.
// A new password ends the user's other sessions (whoever knew the old one is logged out); each
// change, and each wrong current password, leaves an audit row.

#include <string>

#include "access/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::access {

// The user of a live, verified session; throws AuthFailed "error.auth.invalid_session".
std::string require_session_user(const storage::SqliteStorage& storage, const std::string& session_id);

// Throws Validation "error.auth.password_min_length" (under 6 bytes), AuthFailed
// "error.auth.wrong_password", Internal "Password verification failed" for a damaged hash.
void change_own_password(const storage::SqliteStorage& storage, const std::string& session_id,
                         const std::string& current_password, const std::string& new_password);

// The locale as stored (trimmed); throws Validation "error.auth.invalid_locale" for an empty
// one or one over 32 bytes.
std::string change_own_locale(const storage::SqliteStorage& storage, const std::string& session_id,
                              const std::string& locale);

}  // namespace brevanto::access
