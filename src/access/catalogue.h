#pragma once
// The fixed pieces of the rights model: the permission catalogue, the five system groups of
// every company with their default keys, and the start-up step that writes both.

#include <array>
#include <string_view>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::access {

struct PermissionInfo {
  std::string_view key;
  std::string_view namespace_name;
  std::string_view description;
};

struct SystemGroup {
  std::string_view name;
  std::string_view description;
};

extern const std::array<PermissionInfo, 27> ALL_PERMISSIONS;
extern const std::array<SystemGroup, 5> SYSTEM_GROUPS;

// The default keys of a system group by exact name; empty for any other name.
std::vector<std::string_view> system_group_permissions(std::string_view group_name);
// False for the six keys an accountant ("Boekhouder") does not get by default.
bool is_boekhouder_permission(std::string_view key);
// Exactly one of the catalogue's keys (byte for byte, case and blanks count).
bool is_known_permission(std::string_view key);

// Makes the catalogue rows what the catalogue says, and gives every company its five system
// groups (made when missing) with exactly their default keys. Reads all of it in one go and
// writes only what differs, in one transaction: a database that is up to date gets no write,
// and a failure (thrown as DomainError) changes nothing.
void seed_permissions(const storage::SqliteStorage& storage);

// The step seed_permissions takes for each company, on the caller's connection: each of the
// five system groups found by name, or made ("grp_" + 32 hex digits, is_system 1), and given
// exactly its default keys. A company made while the server runs takes it in the transaction
// that writes its row, so the next start finds the groups and changes nothing.
void seed_company_groups(storage::Connection& conn, const std::string& company_id);

}  // namespace brevanto::access
