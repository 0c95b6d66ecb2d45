#pragma once
// Rows for the access tests: users, group memberships, company links, sessions and API keys,
// written straight into a migrated test database.

#include <chrono>
#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::testing {

// A migrated database with the companies "default", "acme" and "beta", the permission
// catalogue and every company's system groups.
void seed_access_basics(const storage::SqliteStorage& storage);

void add_user(const storage::SqliteStorage& storage, const std::string& id, bool active = true);
void link_company(const storage::SqliteStorage& storage, const std::string& user_id, const std::string& company_id);
// Membership of the group of that name in the company.
void join_group(const storage::SqliteStorage& storage, const std::string& user_id, const std::string& company_id,
                const std::string& group_name);
std::string group_id(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& name);

// A session expiring at now + valid_for (negative: already expired); session_id is the token
// a request sends (support/session_rows.h).
void add_session(const storage::SqliteStorage& storage, const std::string& session_id, const std::string& user_id,
                 std::chrono::seconds valid_for = std::chrono::hours(1), bool verified = true);
// An API key row for the token (Argon2 hash at test cost); prefix as the key creation writes
// it, or NULL for keys stored before prefixes existed.
void add_api_key(const storage::SqliteStorage& storage, const std::string& id, const std::string& token,
                 const std::string& user_id, const std::string& company_id, bool with_prefix = true);

std::int64_t count_rows(const storage::SqliteStorage& storage, const std::string& sql);
std::string text_of(const storage::SqliteStorage& storage, const std::string& sql);

// A route's path with its parameters filled in, for the tests that walk every route: a year
// where it takes one, else the given value.
std::string filled_route_path(const std::string& pattern, const std::string& value);

}  // namespace brevanto::testing
