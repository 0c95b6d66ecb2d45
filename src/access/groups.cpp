/*
 * Turns each read or change of a group into SQL on the groups, group_permissions and user_groups
 * tables. The two reads that take the storage borrow a connection for themselves; the other
 * functions work on the connection they are handed, so a caller can join several of them in one
 * transaction. Every statement is bound to one company_id except kOtherAdminMemberships, which
 * looks across companies on purpose. Values are bound by position, so the argument order of each
 * call must follow the ?1, ?2 numbering of its statement.
 */
#include "access/groups.h"

namespace brevanto::access {
namespace {

// The counts are subqueries rather than joins, so a group without members or keys still appears,
// with 0. Joining both tables would also multiply the rows: 3 members and 4 keys would count as
// 12.
constexpr std::string_view kListGroups =
    "SELECT g.id, g.name, g.description, g.is_system, g.created_at, "
    "(SELECT COUNT(*) FROM user_groups ug WHERE ug.company_id = g.company_id AND ug.group_id = g.id) "
    "AS member_count, "
    "(SELECT COUNT(*) FROM group_permissions gp WHERE gp.company_id = g.company_id AND gp.group_id = g.id) "
    "AS perm_count FROM groups g WHERE g.company_id = ?1 ORDER BY g.is_system DESC, g.name ASC";

constexpr std::string_view kFindGroup =
    "SELECT id, name, description, is_system, created_at FROM groups WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kGroupKeys =
    "SELECT permission_key FROM group_permissions WHERE company_id = ?1 AND group_id = ?2";

// The inner join leaves out a membership whose user row is gone, while member_count in kListGroups
// counts user_groups alone, so the two can differ.
constexpr std::string_view kGroupMembers =
    "SELECT u.id, u.username, u.display_name FROM user_groups ug JOIN users u ON u.id = ug.user_id "
    "WHERE ug.company_id = ?1 AND ug.group_id = ?2 ORDER BY u.display_name";

constexpr std::string_view kFindGroupId = "SELECT id FROM groups WHERE company_id = ?1 AND name = ?2";

constexpr std::string_view kGroupSystemFlag = "SELECT is_system FROM groups WHERE company_id = ?1 AND id = ?2";

// Both the name and the flag must match: an ordinary group that somebody calls "Admin" does not
// count.
constexpr std::string_view kIsSystemAdminGroup =
    "SELECT COUNT(*) FROM groups WHERE company_id = ?1 AND id = ?2 AND name = 'Admin' AND is_system = 1";

// The NOT covers company and group as a pair, so exactly one membership is left out. A user in the
// system Admin groups of companies A and B, asked about A's group, gets 1; a user in A's alone
// gets 0.
constexpr std::string_view kOtherAdminMemberships =
    "SELECT COUNT(*) FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id AND g.id = ug.group_id "
    "WHERE ug.user_id = ?1 AND g.name = 'Admin' AND g.is_system = 1 AND NOT (ug.company_id = ?2 AND ug.group_id = ?3)";

constexpr std::string_view kInsertGroup =
    "INSERT INTO groups (id, company_id, name, description, is_system) VALUES (?1, ?2, ?3, ?4, ?5)";

// COALESCE keeps the stored value where the parameter is NULL, which is how an absent optional has
// to arrive. An empty text is not NULL, so passing one as the description clears it.
constexpr std::string_view kUpdateGroup =
    "UPDATE groups SET name = COALESCE(?1, name), description = COALESCE(?2, description), "
    "updated_at = datetime('now') WHERE company_id = ?3 AND id = ?4";

constexpr std::string_view kDeleteGroupMemberships = "DELETE FROM user_groups WHERE company_id = ?1 AND group_id = ?2";
constexpr std::string_view kDeleteGroup = "DELETE FROM groups WHERE company_id = ?1 AND id = ?2";

// Unlike kInsertMembership this has no OR IGNORE, so a row the table refuses is an error and is
// not skipped.
constexpr std::string_view kInsertGroupPermission =
    "INSERT INTO group_permissions (company_id, group_id, permission_key) VALUES (?1, ?2, ?3)";
constexpr std::string_view kClearGroupPermissions =
    "DELETE FROM group_permissions WHERE company_id = ?1 AND group_id = ?2";

constexpr std::string_view kInsertMembership =
    "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) VALUES (?1, ?2, ?3)";
constexpr std::string_view kDeleteMembership =
    "DELETE FROM user_groups WHERE company_id = ?1 AND user_id = ?2 AND group_id = ?3";

// The column type is tested before the read, so a NULL description becomes the empty text.
std::string description_of(const storage::Row& row) {
  return row.type("description") == storage::ColumnType::Text ? row.text("description") : std::string();
}

// Any integer other than 0 counts as true here, whereas the Admin statements above ask for exactly
// 1.
bool is_system_of(const storage::Row& row) {
  return row.type("is_system") == storage::ColumnType::Integer && row.integer("is_system") != 0;
}

std::int64_t count_of(const storage::Row& row, std::string_view column) {
  return row.type(column) == storage::ColumnType::Integer ? row.integer(column) : 0;
}

}  // namespace

std::vector<GroupSummary> list_groups(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::vector<GroupSummary> groups;
  auto conn = storage.acquire();
  storage::query(
      *conn, kListGroups,
      [&](const storage::Row& row) {
        groups.push_back(GroupSummary{row.text("id"), row.text("name"), description_of(row), is_system_of(row),
                                      row.text("created_at"), count_of(row, "member_count"),
                                      count_of(row, "perm_count")});
      },
      company_id);
  return groups;
}

std::optional<GroupDetail> find_group(const storage::SqliteStorage& storage, const std::string& company_id,
                                      const std::string& group_id) {
  std::optional<GroupDetail> group;
  auto conn = storage.acquire();
  storage::query(
      *conn, kFindGroup,
      [&](const storage::Row& row) {
        group = GroupDetail{row.text("id"), row.text("name"), description_of(row), is_system_of(row),
                            row.text("created_at"), {}, {}};
      },
      company_id, group_id);
  // The queries below append to the group through the optional, so they may run only once the
  // first query has filled it.
  if (!group) return std::nullopt;
  storage::query(
      *conn, kGroupKeys, [&](const storage::Row& row) { group->permissions.push_back(row.text("permission_key")); },
      company_id, group_id);
  storage::query(
      *conn, kGroupMembers,
      [&](const storage::Row& row) {
        group->members.push_back(GroupMember{row.text("id"), row.text("username"), row.text("display_name")});
      },
      company_id, group_id);
  return group;
}

std::optional<std::string> find_group_id(storage::Connection& conn, const std::string& company_id,
                                         std::string_view name) {
  std::optional<std::string> id;
  storage::query(
      conn, kFindGroupId,
      [&](const storage::Row& row) {
        // Keeps the first row and ignores later ones, should several groups share the name.
        if (!id) id = row.text("id");
      },
      company_id, name);
  return id;
}

// Three answers in one: nothing for a missing group, 0 for an ordinary one, another number for a
// system group. A caller can so tell "not found" from "protected" with a single read.
std::optional<std::int64_t> group_system_flag(storage::Connection& conn, const std::string& company_id,
                                              const std::string& group_id) {
  std::optional<std::int64_t> flag;
  storage::query(
      conn, kGroupSystemFlag, [&](const storage::Row& row) { flag = row.integer("is_system"); }, company_id,
      group_id);
  return flag;
}

bool is_system_admin_group(storage::Connection& conn, const std::string& company_id, const std::string& group_id) {
  return storage::query_int(conn, kIsSystemAdminGroup, company_id, group_id) > 0;
}

// The named membership is left out whether or not it exists, so the answer is the same before and
// after its removal. It speaks of this one user only; whether other administrators remain is a
// separate question.
std::int64_t other_admin_memberships(storage::Connection& conn, const std::string& user_id,
                                     const std::string& company_id, const std::string& group_id) {
  return storage::query_int(conn, kOtherAdminMemberships, user_id, company_id, group_id);
}

void insert_group(storage::Connection& conn, const std::string& id, const std::string& company_id,
                  std::string_view name, std::string_view description, bool is_system) {
  // The flag is bound as the integer 1 or 0, the form that is_system_of and the is_system = 1
  // tests rely on.
  storage::execute(conn, kInsertGroup, id, company_id, name, description, is_system ? 1 : 0);
}

void update_group_row(storage::Connection& conn, const std::string& company_id, const std::string& group_id,
                      const std::optional<std::string>& name, const std::optional<std::string>& description) {
  // When no row matches company and id, the statement changes nothing and reports no error.
  storage::execute(conn, kUpdateGroup, name, description, company_id, group_id);
}

// Deletes without looking at is_system; protecting system groups is up to the caller. The three
// statements need one transaction, or a failure in between would leave a group stripped of its
// keys or members.
void delete_group_rows(storage::Connection& conn, const std::string& company_id, const std::string& group_id) {
  // Keys and memberships go before the group, so no row refers to a group that has already been
  // deleted.
  clear_group_permissions(conn, company_id, group_id);
  storage::execute(conn, kDeleteGroupMemberships, company_id, group_id);
  storage::execute(conn, kDeleteGroup, company_id, group_id);
}

// Stores the key as given and does not consult the catalogue, so unknown keys must be filtered out
// before this call.
void insert_group_permission(storage::Connection& conn, const std::string& company_id, const std::string& group_id,
                             std::string_view key) {
  storage::execute(conn, kInsertGroupPermission, company_id, group_id, key);
}

// Leaves the group and its members alone. Replacing a key set means this call followed by one
// insert_group_permission per key, in the same transaction, so that no reader finds the group
// empty in between.
void clear_group_permissions(storage::Connection& conn, const std::string& company_id, const std::string& group_id) {
  storage::execute(conn, kClearGroupPermissions, company_id, group_id);
}

// The user comes before the group here, the reverse of add_group_member in group_changes.h. All
// three are strings, so swapped arguments would compile and store a wrong row.
void insert_membership(storage::Connection& conn, const std::string& company_id, const std::string& user_id,
                       const std::string& group_id) {
  storage::execute(conn, kInsertMembership, company_id, user_id, group_id);
}

// Takes user before group, like insert_membership. A membership that does not exist matches no row
// and is no error. The last-administrator rule is not tested here, so it has to be judged first,
// in the same transaction.
void delete_membership(storage::Connection& conn, const std::string& company_id, const std::string& user_id,
                       const std::string& group_id) {
  storage::execute(conn, kDeleteMembership, company_id, user_id, group_id);
}

}  // namespace brevanto::access
