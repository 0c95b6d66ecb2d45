/*
 * Changes a company's own groups, their keys and their members. Changes that take several
 * statements, or that depend on a check staying true, run in a transaction, while single-row
 * changes use a plain connection. The rows themselves are written by the functions of the groups
 * and store headers; the rules about names, known keys, system groups and the last administrator
 * are applied here.
 */
#include "access/group_changes.h"

#include "access/catalogue.h"
#include "access/groups.h"
#include "access/store.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/uuid.h"

namespace brevanto::access {
namespace {

// Skips unknown keys without an error: of "report.view" and "Report.View" only the first is
// stored.
void insert_known_keys(storage::Connection& conn, const std::string& company_id, const std::string& group_id,
                       const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    if (is_known_permission(key)) insert_group_permission(conn, company_id, group_id, key);
  }
}

}  // namespace

std::string create_group(const storage::SqliteStorage& storage, const std::string& company_id, std::string_view name,
                         const std::string& description, const std::vector<std::string>& keys) {
  const std::string trimmed(core::trim(name));
  if (trimmed.empty()) throw core::DomainError::validation("error.group.name_required");
  const std::string id = "grp_" + core::new_uuid_simple();
  auto tx = storage.begin();
  // The final false marks the group as not a system group, which is what lets delete_group remove
  // it later.
  insert_group(tx.conn(), id, company_id, trimmed, description, false);
  insert_known_keys(tx.conn(), company_id, id, keys);
  tx.commit();
  return id;
}

void update_group(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& group_id,
                  const std::optional<std::string>& name, const std::optional<std::string>& description) {
  auto conn = storage.acquire();
  update_group_row(*conn, company_id, group_id, name, description);
}

void delete_group(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& group_id) {
  std::optional<std::int64_t> is_system;
  {
    auto conn = storage.acquire();
    is_system = group_system_flag(*conn, company_id, group_id);
  }
  if (!is_system) throw core::DomainError::not_found("Group", group_id);
  if (*is_system == 1) throw core::DomainError::validation("error.group.system_protected");
  auto tx = storage.begin();
  delete_group_rows(tx.conn(), company_id, group_id);
  tx.commit();
}

void set_group_permissions(const storage::SqliteStorage& storage, const std::string& company_id,
                           const std::string& group_id, const std::vector<std::string>& keys) {
  // One transaction, so a failure halfway keeps the old keys. An empty list leaves the group
  // without keys. For a system group the change lasts until seed_permissions next runs, which
  // restores the defaults.
  auto tx = storage.begin();
  clear_group_permissions(tx.conn(), company_id, group_id);
  insert_known_keys(tx.conn(), company_id, group_id, keys);
  tx.commit();
}

void add_group_member(const storage::SqliteStorage& storage, const std::string& company_id,
                      const std::string& group_id, const std::string& user_id) {
  auto conn = storage.acquire();
  insert_membership(*conn, company_id, user_id, group_id);
}

void remove_group_member(const storage::SqliteStorage& storage, const std::string& company_id,
                         const std::string& group_id, const std::string& user_id) {
  // The same rule as demoting or deleting that user, under the same lock.
  auto tx = storage.begin();
  // Refuses only when all three hold: the group is a system "Admin" group, the user is the last
  // administrator, and no other such membership remains. A last administrator in the "Admin"
  // groups of two companies can thus leave one, but not then the other.
  if (is_system_admin_group(tx.conn(), company_id, group_id) && is_last_admin_locked(tx.conn(), user_id) &&
      other_admin_memberships(tx.conn(), user_id, company_id, group_id) == 0) {
    throw core::DomainError::validation("error.auth.last_admin_demote");
  }
  delete_membership(tx.conn(), company_id, user_id, group_id);
  tx.commit();
}

}  // namespace brevanto::access
