#pragma once
// User administration (the callers hold "admin.users" in company "default"): creating,
// changing and deleting accounts, their groups and company links, and their passwords.
// Deactivating, demoting or deleting the last administrator is refused; the guard and the
// change run in one BEGIN IMMEDIATE transaction, so two concurrent demotions cannot together
// leave no administrator.

#include <optional>
#include <string>
#include <vector>

#include "access/model.h"
#include "access/store.h"
#include "storage/sqlite_storage.h"

namespace brevanto::access {

struct NewAccount {
  std::string username;
  std::string password;
  std::string display_name;
  std::optional<std::vector<std::string>> companies;  // "default" when none are given
  std::vector<std::string> groups;
};

// The account with its company access and groups, in one transaction; returns its id. Each
// group id must name a group of each company (of "default" when none are given).
// Throws Validation "error.user.groups_required", Storage for a taken user name, Validation
// "error.user.unknown_group|group=<id>" for a group id that a company lacks (nothing stored).
std::string create_user(const storage::SqliteStorage& storage, const NewAccount& account);

// Throws Validation "error.auth.last_admin" when it would deactivate the last administrator.
void update_user(const storage::SqliteStorage& storage, const std::string& user_id, const UserChanges& changes);

// Throws Validation "error.auth.last_admin_delete" for the last administrator.
void delete_user(const storage::SqliteStorage& storage, const std::string& user_id);

// Replaces the user's groups in the company. Throws Validation "error.auth.last_admin_demote"
// when the last administrator would be one no longer, then "error.user.unknown_group|group=<id>"
// for a group id that the company lacks; nothing changes then.
void set_user_groups(const storage::SqliteStorage& storage, const std::string& user_id, const std::string& company_id,
                     const std::vector<std::string>& groups);

// The user's sessions end with the old password, all but the caller's own session (the token
// the request came with, when the administrator changes the own password); API keys, lockout
// and two-factor settings stay as they are.
void set_user_password(const storage::SqliteStorage& storage, const std::string& user_id,
                       const std::string& new_password, std::string_view caller_session);
// A made-up temporary password, stored as its hash and returned once, never logged; the
// sessions end as with set_user_password.
std::string reset_user_password(const storage::SqliteStorage& storage, const std::string& user_id,
                                const std::string& admin_id, std::string_view caller_session);

// Switches the user's two-factor login off and forgets its secrets, for a second factor that can
// no longer be used (a lost device, or a secret that no longer opens because the database moved
// without its key file): the user logs in with the password and sets it up again. The user's
// sessions end with it (all but the caller's own), the pending ones of a second login step
// among them. Throws NotFound ("User", the id).
void reset_user_totp(const storage::SqliteStorage& storage, const std::string& user_id, const std::string& admin_id,
                     std::string_view caller_session);

}  // namespace brevanto::access
