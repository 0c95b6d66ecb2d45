#pragma once
// Pieces that the account routes share: the digest under which one-time codes are stored,
// user rows with their company access and groups, and the last-administrator guard.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite.h"

namespace brevanto::api {

// The SHA-256 digest of the text's bytes as 64 lower-case hexadecimal characters: the only
// form in which password-reset codes and invitation tokens are stored.
std::string sha256_hex(std::string_view text);

struct NewUser {
  std::string id;
  std::string username;
  std::string password_hash;
  std::string display_name;
  std::optional<std::string> email;
};

// Inserts the user; where the table still has the legacy role column (which it requires), the
// role is "Boekhouder". Throws Storage (a taken username: the unique constraint).
void insert_user(storage::Connection& conn, const NewUser& user);

// Links the user to each company and, in each of them, to each group id, leaving existing rows
// as they are. A row the database refuses (a company that does not exist) is skipped.
void grant_access(storage::Connection& conn, const std::string& user_id, const std::vector<std::string>& companies,
                  const std::vector<std::string>& groups);

// Member of a system group (is_system = 1) named "Admin" in any company. A group that only
// carries the name makes nobody an administrator, as for the authentication layer.
bool is_system_admin(storage::Connection& conn, const std::string& user_id);

// The user is a system administrator and no other active user is. Run it on the connection of
// a transaction from storage.begin() (BEGIN IMMEDIATE) and make the change it guards in that
// same transaction, so that two concurrent demotions are judged one after the other and
// cannot together leave no administrator. Throws Storage when a statement fails.
bool is_last_admin_locked(storage::Connection& conn, const std::string& user_id);

}  // namespace brevanto::api
