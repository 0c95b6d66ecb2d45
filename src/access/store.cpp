/*
 * Reads from the database what decides a caller's access: the user behind a session, membership of
 * the Admin system group and the linked companies. Each function that queries takes a pooled
 * connection for that call alone. may_use_company works on a list already loaded, such as the one
 * from linked_companies.
 */
#include "access/store.h"

#include <algorithm>

#include "core/clock.h"

namespace brevanto::access {

std::string now_rfc3339() { return core::format_rfc3339_utc(core::now()); }

std::optional<std::string> current_session_user(const storage::SqliteStorage& storage, std::string_view session_id) {
  auto conn = storage.acquire();
  std::optional<std::string> user;
  storage::query(
      *conn,
      "SELECT u.id FROM sessions s JOIN users u ON s.user_id = u.id "
      "WHERE s.id = ?1 AND s.expires_at > ?2 AND u.active = 1 AND s.verified = 1",
      [&](const storage::Row& row) { user = row.text("id"); }, session_id, now_rfc3339());
  return user;
}

bool is_admin_user(const storage::SqliteStorage& storage, const std::string& user_id) {
  try {
    auto conn = storage.acquire();
    return storage::query_int(*conn,
                              "SELECT 1 FROM user_groups ug JOIN groups g "
                              "ON g.company_id = ug.company_id AND g.id = ug.group_id "
                              "WHERE ug.user_id = ?1 AND g.name = 'Admin' AND g.is_system = 1 LIMIT 1",
                              user_id) == 1;
  } catch (const std::exception&) {
    // A failure to get a connection lands here too, so an unreachable database never makes anyone
    // an administrator.
    return false;
  }
}

std::vector<std::string> linked_companies(const storage::SqliteStorage& storage, const std::string& user_id) {
  auto conn = storage.acquire();
  std::vector<std::string> companies;
  storage::query(
      *conn, "SELECT company_id FROM user_companies WHERE user_id = ?1",
      [&](const storage::Row& row) { companies.push_back(row.text("company_id")); }, user_id);
  return companies;
}

bool may_use_company(const std::vector<std::string>& linked, std::string_view company) {
  // "default" is only the fallback for an empty list: a user linked to "a" alone is refused
  // "default".
  if (linked.empty()) return company == "default";
  return std::find(linked.begin(), linked.end(), company) != linked.end();
}

}  // namespace brevanto::access
