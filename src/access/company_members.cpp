/*
 * Fills a new company with people by SQL that copies rows between companies. join_admin_group adds
 * one user to the system "Admin" group; take_over_members runs a fixed series of statements that
 * read from the live database or an attached backup and write to "main". Both expect the new
 * company's system groups to exist already, since memberships are attached to groups found by
 * name.
 */
#include "access/company_members.h"

namespace brevanto::access {
namespace {

// is_system = 1 keeps a self-made group that happens to be called "Admin" from counting.
constexpr std::string_view kJoinAdmin =
    "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) "
    "SELECT ?1, ?2, id FROM groups WHERE company_id = ?1 AND name = 'Admin' AND is_system = 1 "
    "AND EXISTS (SELECT 1 FROM users WHERE id = ?2)";
// Asked separately because the insert above adds no row in several cases: no such group, no such
// user, or a membership that already exists.
constexpr std::string_view kHasAdminGroup =
    "SELECT COUNT(*) FROM groups WHERE company_id = ?1 AND name = 'Admin' AND is_system = 1";

// "src." names the source schema: replaced by "main." or "bak." (source_sql), never by input.
// ?1 is the source company, ?2 the new one.
constexpr std::string_view kCopyGroups =
    "INSERT INTO main.groups (id, company_id, name, description, is_system) "
    "SELECT g.id, ?2, g.name, g.description, g.is_system FROM src.groups g WHERE g.company_id = ?1 "
    "AND NOT EXISTS (SELECT 1 FROM main.groups t WHERE t.company_id = ?2 AND (t.name = g.name OR t.id = g.id))";
// Only the copied groups have the source's ids; the new company's system groups have their own.
constexpr std::string_view kCopyGroupKeys =
    "INSERT OR IGNORE INTO main.group_permissions (company_id, group_id, permission_key) "
    "SELECT ?2, gp.group_id, gp.permission_key FROM src.group_permissions gp "
    "JOIN src.groups g ON g.company_id = gp.company_id AND g.id = gp.group_id "
    "JOIN main.groups t ON t.company_id = ?2 AND t.id = g.id AND t.name = g.name WHERE gp.company_id = ?1";
// Goes by group name, not id: a member of the source's "Admin" lands in the new company's "Admin",
// whose id differs. Copied groups match the same way.
constexpr std::string_view kCopyMemberships =
    "INSERT OR IGNORE INTO main.user_groups (company_id, user_id, group_id) "
    "SELECT ?2, ug.user_id, t.id FROM src.user_groups ug "
    "JOIN src.groups g ON g.company_id = ug.company_id AND g.id = ug.group_id "
    "JOIN main.groups t ON t.company_id = ?2 AND t.name = g.name "
    "WHERE ug.company_id = ?1 AND EXISTS (SELECT 1 FROM main.users u WHERE u.id = ug.user_id)";
constexpr std::string_view kCopyLinks =
    "INSERT OR IGNORE INTO main.user_companies (user_id, company_id) "
    "SELECT uc.user_id, ?2 FROM src.user_companies uc "
    "WHERE uc.company_id = ?1 AND EXISTS (SELECT 1 FROM main.users u WHERE u.id = uc.user_id)";
// Run for "default" only: a user without company links may use "default" alone, and one link
// would take that away.
constexpr std::string_view kLinkUnlinkedDefaultMembers =
    "INSERT OR IGNORE INTO main.user_companies (user_id, company_id) "
    "SELECT DISTINCT ug.user_id, c.id FROM src.user_groups ug JOIN (SELECT ?1 AS id UNION ALL SELECT ?2) c "
    "WHERE ug.company_id = ?1 AND EXISTS (SELECT 1 FROM main.users u WHERE u.id = ug.user_id) "
    "AND NOT EXISTS (SELECT 1 FROM main.user_companies l WHERE l.user_id = ug.user_id)";
// Gives 4 when the backup has every table the copy reads.
constexpr std::string_view kBackupGroupTables =
    "SELECT COUNT(*) FROM bak.sqlite_master WHERE type = 'table' "
    "AND name IN ('groups', 'group_permissions', 'user_groups', 'user_companies')";

// Replaces each "src." by the schema, so "FROM src.groups g" becomes "FROM bak.groups g". It is a
// plain text search: an alias that ends in "src" would be rewritten as well.
std::string source_sql(std::string_view sql, MemberSource source) {
  const std::string_view schema = source == MemberSource::Live ? "main." : "bak.";
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = sql.find("src."); at != std::string_view::npos; at = sql.find("src.", from)) {
    out.append(sql.substr(from, at - from)).append(schema);
    from = at + 4;
  }
  return out.append(sql.substr(from));
}

}  // namespace

bool join_admin_group(storage::Connection& conn, const std::string& company_id, const std::string& user_id) {
  if (storage::query_int(conn, kHasAdminGroup, company_id) == 0) return false;
  storage::execute(conn, kJoinAdmin, company_id, user_id);
  return true;
}

void take_over_members(storage::Connection& conn, MemberSource source, const std::string& from, const std::string& to) {
  // Without this test a backup that lacks one of the tables would make the statements below fail,
  // and with them the caller's work.
  if (source == MemberSource::AttachedBackup && storage::query_int(conn, kBackupGroupTables) != 4) return;
  // The groups must come first: the keys and memberships join main.groups on the new company and
  // would find no copied group otherwise.
  for (const std::string_view sql : {kCopyGroups, kCopyGroupKeys, kCopyMemberships, kCopyLinks}) {
    storage::execute(conn, source_sql(sql, source), from, to);
  }
  // A member of "default" with no links gets two rows here, one for "default" and one for the new
  // company.
  if (from == "default") storage::execute(conn, source_sql(kLinkUnlinkedDefaultMembers, source), from, to);
}

}  // namespace brevanto::access
