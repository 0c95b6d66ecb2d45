/*
 * Answers what a user may do in a company by joining group memberships with group permissions on
 * each call, with no cache. The calls differ on a database fault: permission_keys, and
 * has_permission and administers_companies built on it, treat it as holding nothing, while the
 * membership and company-set queries let the exception through. admitted_as_administrator combines
 * both kinds and turns a fault into a refusal.
 */
#include "access/permissions.h"

#include "access/store.h"

namespace brevanto::access {
namespace {

// Group ids are matched together with the company, so a group with the same id in another company
// lends no keys. DISTINCT merges a key held through several groups.
constexpr std::string_view kUserKeys =
    "SELECT DISTINCT gp.permission_key FROM user_groups ug JOIN group_permissions gp "
    "ON gp.company_id = ug.company_id AND gp.group_id = ug.group_id "
    "WHERE ug.company_id = ?1 AND ug.user_id = ?2";

// The join with groups leaves out membership rows whose group does not exist in that company.
constexpr std::string_view kIsMember =
    "SELECT COUNT(*) FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id AND g.id = ug.group_id "
    "WHERE ug.company_id = ?1 AND ug.user_id = ?2";

constexpr std::string_view kMemberCompanies =
    "SELECT DISTINCT ug.company_id FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id "
    "AND g.id = ug.group_id WHERE ug.user_id = ?1";

constexpr std::string_view kKeyCompanies =
    "SELECT DISTINCT ug.company_id FROM user_groups ug JOIN group_permissions gp "
    "ON gp.company_id = ug.company_id AND gp.group_id = ug.group_id "
    "WHERE ug.user_id = ?1 AND gp.permission_key = ?2";

// The statement must return a column named company_id, and args must follow the order of its
// numbered parameters.
template <class... Args>
std::set<std::string> company_set(const storage::SqliteStorage& storage, std::string_view sql, const Args&... args) {
  std::set<std::string> companies;
  // The acquired connection is a temporary that lives to the end of this whole statement, so it is
  // held while the rows are read.
  storage::query(
      *storage.acquire(), sql, [&](const storage::Row& row) { companies.insert(row.text("company_id")); }, args...);
  return companies;
}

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
    // Returns a new empty set rather than `keys`, which may already hold some rows when the
    // failure comes midway.
    return {};
  }
  return keys;
}

bool has_permission(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& user_id,
                    std::string_view key) {
  return permission_keys(storage, company_id, user_id).contains(std::string(key));
}

bool is_company_member(const storage::SqliteStorage& storage, const std::string& company_id,
                       const std::string& user_id) {
  auto conn = storage.acquire();
  return storage::query_int(*conn, kIsMember, company_id, user_id) > 0;
}

std::set<std::string> member_companies(const storage::SqliteStorage& storage, const std::string& user_id) {
  return company_set(storage, kMemberCompanies, user_id);
}

std::set<std::string> companies_with_permission(const storage::SqliteStorage& storage, const std::string& user_id,
                                                std::string_view key) {
  return company_set(storage, kKeyCompanies, user_id, key);
}

// Goes through permission_keys, so a failed read gives false and not an exception.
bool administers_companies(const storage::SqliteStorage& storage, const std::string& user_id) {
  return has_permission(storage, "default", user_id, "admin.companies");
}

bool admitted_as_administrator(const storage::SqliteStorage& storage, const std::string& user_id,
                               const std::string& company_id) {
  // A false here may also come from a failed read; the narrower check below then still decides.
  if (administers_companies(storage, user_id)) return true;
  try {
    // The membership is one company's rows; being an administrator reads every group of the user.
    return is_company_member(storage, company_id, user_id) && is_admin_user(storage, user_id);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace brevanto::access
