#pragma once
// The people of a company that was just made: its creator in its "Admin" group and, for a
// what-if scenario, the groups, memberships and company links of the company it copies, so
// that whoever works in that company works in the scenario with the same groups. The
// statements run on the caller's connection, inside the transaction that writes the company.

#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::access {

// Where a scenario's people come from: a company of the live database, or one of the backup
// attached as "bak" on the connection.
enum class MemberSource { Live, AttachedBackup };

// Makes the user a member of the company's system group "Admin" (a membership that exists
// stays; an account deleted meanwhile gets none); false when the company has no such group.
bool join_admin_group(storage::Connection& conn, const std::string& company_id, const std::string& user_id);

// For a company just made, with its five system groups: takes over from company `from`
//  - every group whose name the new company lacks, with its id, description, is_system and keys;
//  - every membership, onto the new company's group of the same name;
//  - every company link; and from "default" also the members who work there without any link
//    (they are linked to "default" and the new company both, so "default" stays theirs);
// each for users of the live database only. A backup without the group tables gives nothing.
// Rows that exist stay.
void take_over_members(storage::Connection& conn, MemberSource source, const std::string& from, const std::string& to);

}  // namespace brevanto::access
