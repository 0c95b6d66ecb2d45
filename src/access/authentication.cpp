/*
 * Judges the session row that find_session returns in two ways: live_session_user answers with a
 * user id or nothing, while session_info throws an error that names the reason for a refusal.
 * resolve_readonly works from the group names a user has in one company, and end_session deletes
 * the row at logout.
 */
#include "access/authentication.h"

#include <algorithm>

#include "access/store.h"
#include "core/error.h"

namespace brevanto::access {

std::optional<std::string> live_session_user(const storage::SqliteStorage& storage, std::string_view session_id) {
  const auto session = find_session(storage, session_id);
  if (!session) return std::nullopt;
  const bool live = session->expires_at >= now_rfc3339() && session->active == 1 && session->verified == 1;
  if (!live) return std::nullopt;
  return session->user_id;
}

bool resolve_readonly(const storage::SqliteStorage& storage, const std::string& user_id,
                      const std::string& company_id) {
  const std::vector<std::string> names = user_group_names_in(storage, user_id, company_id);
  auto has = [&](std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  // A user in "Readonly" and "Klant" may only read; one in "Readonly" and "Api" is not restricted
  // here, nor is one in "Klant" alone.
  return has("Readonly") && !has("Admin") && !has("Boekhouder") && !has("Api");
}

SessionInfo session_info(const storage::SqliteStorage& storage, const std::string& session_id) {
  const auto found = find_session(storage, session_id);
  // The order of the tests decides the answer: an expired session of a deactivated user reports
  // the expiry.
  if (!found) throw core::DomainError::auth_failed("error.auth.invalid_session");
  if (found->expires_at < now_rfc3339()) throw core::DomainError::auth_failed("error.auth.session_expired");
  if (found->active == 0) throw core::DomainError::auth_failed("error.auth.account_deactivated");
  if (found->verified == 0) throw core::DomainError::auth_failed("error.auth.2fa_required");
  return SessionInfo{found->user_id, found->username, found->display_name, user_group_names(storage, found->user_id),
                     found->locale.value_or("nl-NL")};
}

// The catch must stay: an exception that left this noexcept function would end the process.
void end_session(const storage::SqliteStorage& storage, const std::string& session_id) noexcept {
  try {
    delete_session(storage, session_id);
  } catch (const std::exception&) {
  }
}

}  // namespace brevanto::access
