#pragma once
// The identity and company-access statements shared by the authentication layer, the handler
// helpers and the permission checks, so all three judge a caller by the same rules.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::access {

// The current UTC time in the RFC 3339 form in which sessions store their expiry.
std::string now_rfc3339();

// The user of a current session: unexpired (strictly later than now), verified, of an active
// user. Throws DomainError::storage when the statement fails.
std::optional<std::string> current_session_user(const storage::SqliteStorage& storage, std::string_view session_id);

// Member of the system group (is_system = 1) named "Admin" of any company: such a user may use
// every company. A group that merely carries the name grants nothing. A failing statement
// counts as no.
bool is_admin_user(const storage::SqliteStorage& storage, const std::string& user_id);

// The companies a user is linked to. Throws DomainError::storage when the statement fails.
std::vector<std::string> linked_companies(const storage::SqliteStorage& storage, const std::string& user_id);

// A user who is no administrator may use the companies linked to them, or "default" when
// they have none.
bool may_use_company(const std::vector<std::string>& linked, std::string_view company);

}  // namespace brevanto::access
