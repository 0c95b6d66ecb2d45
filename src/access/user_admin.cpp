#include "access/user_admin.h"

#include "access/groups.h"
#include "access/password.h"
#include "audit/writer.h"
#include "core/error.h"
#include "core/uuid.h"

namespace brevanto::access {

namespace {

// 12 hexadecimal digits from the random part of a version 4 UUID: 48 random bits.
constexpr std::size_t kTemporaryPasswordLength = 12;

// Every group id must name a group of each company the memberships are for.
void refuse_unknown_groups(storage::Connection& conn, const std::vector<std::string>& companies,
                           const std::vector<std::string>& groups) {
  for (const std::string& company : companies) {
    for (const std::string& group : groups) {
      if (group_system_flag(conn, company, group)) continue;
      std::string shown = group;  // a parameter of the key: no "|" or "&" of its own
      for (char& c : shown) {
        if (c == '|' || c == '&') c = '_';
      }
      throw core::DomainError::validation("error.user.unknown_group|group=" + shown);
    }
  }
}

// The new hash and the end of the user's sessions (but the caller's own) in one step.
void replace_password(const storage::SqliteStorage& storage, const std::string& user_id, const std::string& hash,
                      std::string_view caller_session) {
  auto tx = storage.begin();
  set_password_hash(tx.conn(), user_id, hash);
  delete_user_sessions(tx.conn(), user_id, caller_session);
  tx.commit();
}

}  // namespace

std::string create_user(const storage::SqliteStorage& storage, const NewAccount& account) {
  if (account.groups.empty()) throw core::DomainError::validation("error.user.groups_required");
  const NewUser user{core::new_uuid(), account.username, hash_password(account.password), account.display_name,
                     std::nullopt};
  // One transaction: nobody sees the account before its company access and groups exist.
  {
    const std::vector<std::string> companies = account.companies.value_or(std::vector<std::string>{"default"});
    auto tx = storage.begin();
    insert_user(tx.conn(), user);
    refuse_unknown_groups(tx.conn(), companies, account.groups);
    grant_access(tx.conn(), user.id, companies, account.groups);
    tx.commit();
  }
  audit::insert_audit_log(storage, "system", "create", "user", user.id, account.username);
  return user.id;
}

void update_user(const storage::SqliteStorage& storage, const std::string& user_id, const UserChanges& changes) {
  auto tx = storage.begin();
  if (changes.active == false && is_last_admin_locked(tx.conn(), user_id)) {
    throw core::DomainError::validation("error.auth.last_admin");
  }
  apply_user_changes(tx.conn(), user_id, changes);
  tx.commit();
}

void delete_user(const storage::SqliteStorage& storage, const std::string& user_id) {
  auto tx = storage.begin();
  if (is_last_admin_locked(tx.conn(), user_id)) throw core::DomainError::validation("error.auth.last_admin_delete");
  delete_user_row(tx.conn(), user_id);
  tx.commit();
}

void set_user_groups(const storage::SqliteStorage& storage, const std::string& user_id, const std::string& company_id,
                     const std::vector<std::string>& groups) {
  auto tx = storage.begin();
  storage::Connection& conn = tx.conn();
  const bool last_admin = is_last_admin_locked(conn, user_id);
  if (last_admin && !names_system_admin_group(conn, groups)) {
    throw core::DomainError::validation("error.auth.last_admin_demote");
  }
  replace_company_groups(conn, company_id, user_id, groups);
  // An "Admin" id of another company is stored under this company, where it names no group:
  // the last administrator must still be one afterwards, else nothing changes.
  if (last_admin && !is_system_admin(conn, user_id)) {
    throw core::DomainError::validation("error.auth.last_admin_demote");
  }
  refuse_unknown_groups(conn, {company_id}, groups);
  tx.commit();
}

void set_user_password(const storage::SqliteStorage& storage, const std::string& user_id,
                       const std::string& new_password, std::string_view caller_session) {
  replace_password(storage, user_id, hash_password(new_password), caller_session);
}

std::string reset_user_password(const storage::SqliteStorage& storage, const std::string& user_id,
                                const std::string& admin_id, std::string_view caller_session) {
  const std::string temporary = core::new_uuid_simple().substr(0, kTemporaryPasswordLength);
  replace_password(storage, user_id, hash_password(temporary), caller_session);
  audit::insert_audit_log(storage, "system", "admin_reset_password", "user", user_id, "by admin " + admin_id);
  return temporary;
}

void reset_user_totp(const storage::SqliteStorage& storage, const std::string& user_id, const std::string& admin_id,
                     std::string_view caller_session) {
  {
    auto tx = storage.begin();
    if (!disable_totp(tx.conn(), user_id)) throw core::DomainError::not_found("User", user_id);
    delete_user_sessions(tx.conn(), user_id, caller_session);
    tx.commit();
  }
  audit::insert_audit_log(storage, "system", "admin_reset_totp", "user", user_id, "by admin " + admin_id);
}

}  // namespace brevanto::access
