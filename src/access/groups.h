#pragma once
// The rows of a company's user groups: the groups, their permission keys and their members.
// Groups belong to one company; the system groups (is_system = 1) are the five that start-up
// gives every company. The statements on a Connection run inside the caller's transaction;
// the rules around them are in group_changes.h.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::access {

// What a consistent database always holds as text and integer; anything else reads as the
// empty text, false or 0.
struct GroupSummary {
  std::string id;
  std::string name;
  std::string description;
  bool is_system = false;
  std::string created_at;
  std::int64_t member_count = 0;
  std::int64_t permission_count = 0;
};

struct GroupMember {
  std::string id;
  std::string username;
  std::string display_name;
};

struct GroupDetail {
  std::string id;
  std::string name;
  std::string description;
  bool is_system = false;
  std::string created_at;
  std::vector<std::string> permissions;  // in stored order
  std::vector<GroupMember> members;      // by display name
};

// The company's groups, system groups first, then by name in byte order.
std::vector<GroupSummary> list_groups(const storage::SqliteStorage& storage, const std::string& company_id);
// One group with its keys and members; nothing when the company has no group of that id.
std::optional<GroupDetail> find_group(const storage::SqliteStorage& storage, const std::string& company_id,
                                      const std::string& group_id);

// The first group of that exact name in the company.
std::optional<std::string> find_group_id(storage::Connection& conn, const std::string& company_id,
                                         std::string_view name);
// The stored is_system flag of the group; nothing when there is no such group.
std::optional<std::int64_t> group_system_flag(storage::Connection& conn, const std::string& company_id,
                                              const std::string& group_id);
// The group is the company's system group "Admin".
bool is_system_admin_group(storage::Connection& conn, const std::string& company_id, const std::string& group_id);
// The user's memberships of a system "Admin" group in any company, leaving out this one group.
std::int64_t other_admin_memberships(storage::Connection& conn, const std::string& user_id,
                                     const std::string& company_id, const std::string& group_id);

void insert_group(storage::Connection& conn, const std::string& id, const std::string& company_id,
                  std::string_view name, std::string_view description, bool is_system);
// Only the given values change; updated_at is stamped either way.
void update_group_row(storage::Connection& conn, const std::string& company_id, const std::string& group_id,
                      const std::optional<std::string>& name, const std::optional<std::string>& description);
// The group with its keys and memberships.
void delete_group_rows(storage::Connection& conn, const std::string& company_id, const std::string& group_id);

void insert_group_permission(storage::Connection& conn, const std::string& company_id, const std::string& group_id,
                             std::string_view key);
void clear_group_permissions(storage::Connection& conn, const std::string& company_id, const std::string& group_id);

// A membership that exists already stays as it is.
void insert_membership(storage::Connection& conn, const std::string& company_id, const std::string& user_id,
                       const std::string& group_id);
void delete_membership(storage::Connection& conn, const std::string& company_id, const std::string& user_id,
                       const std::string& group_id);

}  // namespace brevanto::access
