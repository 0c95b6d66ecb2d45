#include "access/permissions.h"

namespace brevanto::access {
namespace {

constexpr std::string_view kUserKeys =
    "SELECT DISTINCT gp.permission_key FROM user_groups ug JOIN group_permissions gp "
    "ON gp.company_id = ug.company_id AND gp.group_id = ug.group_id "
    "WHERE ug.company_id = ?1 AND ug.user_id = ?2";

}  // namespace

std::set<std::string> permission_keys(const storage::SqliteStorage& storage, const std::string& company_id,
                                      const std::string& user_id) {
  std::set<std::string> keys;
  try {
    auto conn = storage.acquire();
    storage::query(
        *conn, kUserKeys, [&](const storage::Row& row) { keys.insert(row.text("permission_key")); }, company_id,
        user_id);
  } catch (const std::exception&) {
    return {};
  }
  return keys;
}

bool has_permission(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& user_id,
                    std::string_view key) {
  return permission_keys(storage, company_id, user_id).contains(std::string(key));
}

}  // namespace brevanto::access
