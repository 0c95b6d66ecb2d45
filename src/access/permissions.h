#pragma once
// The permission keys that a user holds in a company: the union of the keys of the user's
// groups there. Both calls read afresh, so a change of groups counts from the next call on.

#include <set>
#include <string>
#include <string_view>

#include "storage/sqlite_storage.h"

namespace brevanto::access {

// Sorted; empty when the statement fails, so a database fault grants nothing.
std::set<std::string> permission_keys(const storage::SqliteStorage& storage, const std::string& company_id,
                                      const std::string& user_id);
bool has_permission(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& user_id,
                    std::string_view key);

// The user is in one of the company's groups. Throws when the statement fails.
bool is_company_member(const storage::SqliteStorage& storage, const std::string& company_id,
                       const std::string& user_id);

// For a request that names many companies, read once: the companies in one of whose groups
// the user is, and those where the user holds the key. Throw when the statement fails.
std::set<std::string> member_companies(const storage::SqliteStorage& storage, const std::string& user_id);
std::set<std::string> companies_with_permission(const storage::SqliteStorage& storage, const std::string& user_id,
                                                std::string_view key);

// The user holds "admin.companies" in company "default": administers the installation's
// companies, so sees every one of them. Membership of an "Admin" group elsewhere does not
// count: a company's own administrator is no administrator of the others.
bool administers_companies(const storage::SqliteStorage& storage, const std::string& user_id);

// The administrator's way into a company, beside the user's linked companies: whoever
// administers companies uses every one; a member of an "Admin" group (access/store.h
// is_admin_user) uses the companies whose groups they are in, and no other. A failing
// statement counts as no.
bool admitted_as_administrator(const storage::SqliteStorage& storage, const std::string& user_id,
                               const std::string& company_id);

}  // namespace brevanto::access
