#pragma once
// How a request's session is judged: by the authentication layer (a live session, and whether
// its user may only read), by the current-user answer, and at logout.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::access {

// The user of a session that is unexpired (its expiry not before now), verified and of an
// active user; nothing for any other. Throws Storage when the lookup fails.
std::optional<std::string> live_session_user(const storage::SqliteStorage& storage, std::string_view session_id);

// Read-only in the company: among the user's groups there, one is named "Readonly" and none
// "Admin", "Boekhouder" or "Api". Groups in other companies do not count: who keeps the books of
// one company may still only read another. A failing statement counts as no groups.
bool resolve_readonly(const storage::SqliteStorage& storage, const std::string& user_id,
                      const std::string& company_id);

// The user of a session for the current-user answer.
struct SessionInfo {
  std::string user_id;
  std::string username;
  std::string display_name;
  std::vector<std::string> groups;
  std::string locale;  // "nl-NL" when unset
};
// Throws AuthFailed "error.auth.invalid_session", "error.auth.session_expired",
// "error.auth.account_deactivated", "error.auth.2fa_required".
SessionInfo session_info(const storage::SqliteStorage& storage, const std::string& session_id);

// Deletes the session; a failure is ignored (the session ends at its expiry instead).
void end_session(const storage::SqliteStorage& storage, const std::string& session_id) noexcept;

}  // namespace brevanto::access
