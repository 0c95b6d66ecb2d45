#pragma once
// The changes of a company's user groups. The caller has checked "admin.groups" in the
// company already; each change works on that company's rows alone.
//
//   const std::string id = access::create_group(storage, "acme", "  Team ", "", {"report.view"});
//   access::add_group_member(storage, "acme", id, "u-1");
//
// Keys that are not in the catalogue are skipped, not refused. Statements that fail throw
// DomainError::storage (or the kind the database's refusal maps to).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::access {

// A new group (not a system group) with the known keys of the list; returns its id, "grp_" and
// a fresh UUID. The name is trimmed of white space; Validation "error.group.name_required"
// when nothing is left.
std::string create_group(const storage::SqliteStorage& storage, const std::string& company_id, std::string_view name,
                         const std::string& description, const std::vector<std::string>& keys);

// Changes the given values; a group that does not exist is no error.
void update_group(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& group_id,
                  const std::optional<std::string>& name, const std::optional<std::string>& description);

// Removes the group with its keys and memberships. NotFound "Group" when the company has no
// such group; Validation "error.group.system_protected" for a system group.
void delete_group(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& group_id);

// Replaces the group's keys by the known keys of the list, in one transaction.
void set_group_permissions(const storage::SqliteStorage& storage, const std::string& company_id,
                           const std::string& group_id, const std::vector<std::string>& keys);

// An existing membership stays as it is.
void add_group_member(const storage::SqliteStorage& storage, const std::string& company_id,
                      const std::string& group_id, const std::string& user_id);

// Ends the membership. Taking the last administrator out of the last system Admin group they
// are in would leave nobody who can manage users: Validation "error.auth.last_admin_demote".
// Test and removal run in one BEGIN IMMEDIATE transaction, so two concurrent removals are
// judged one after the other.
void remove_group_member(const storage::SqliteStorage& storage, const std::string& company_id,
                         const std::string& group_id, const std::string& user_id);

}  // namespace brevanto::access
