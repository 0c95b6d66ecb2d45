#pragma once
// The statements of users, sessions, API keys and one-time codes. The authentication layer,
// the use cases and the permission checks all judge a caller through these, so they judge by
// the same rules. Functions over a Connection run inside the caller's transaction; the others
// take a pooled connection of their own. Unless said otherwise a failing statement throws
// DomainError::storage.
//
// Definitions by topic: store_sessions.cpp, store_users.cpp, store_api_keys.cpp,
// store_codes.cpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::access {

// ---- sessions ----
// A session is named by its token (a random UUID that only its owner holds); the row keeps the
// token's SHA-256 digest, and every call here takes the token and looks up by that digest.

// The current UTC time in the RFC 3339 form in which sessions store their expiry.
std::string now_rfc3339();

// The user of a current session: unexpired (strictly later than now), verified, of an active
// user.
std::optional<std::string> current_session_user(const storage::SqliteStorage& storage, std::string_view session_id);

// The user of an unexpired session, whatever the state of the session or its user; nothing
// for an unknown or expired one.
std::optional<std::string> unexpired_session_user(const storage::SqliteStorage& storage, std::string_view session_id);

// The holder (user id and name) of an unexpired session of an active user, verified or not.
struct SessionHolder {
  std::string user_id;
  std::string username;
};
std::optional<SessionHolder> session_holder(const storage::SqliteStorage& storage, std::string_view session_id);

// The session with its user's columns, whatever its state; each caller judges it.
std::optional<SessionRow> find_session(const storage::SqliteStorage& storage, std::string_view session_id);

// session_duration_hours of company "default" as a signed whole number ("+12", "-1"); 24 for
// any other text and for values whose expiry the clock cannot hold.
std::int64_t session_duration_hours(const storage::SqliteStorage& storage);
// Inserts a new session of the user (its token a random UUID) expiring after the session
// duration; returns the token, which is nowhere stored.
std::string open_session(const storage::SqliteStorage& storage, const std::string& user_id, bool verified);
void mark_session_verified(const storage::SqliteStorage& storage, std::string_view session_id);
void delete_session(const storage::SqliteStorage& storage, std::string_view session_id);
// Every session of the user but the one named (by its token), which may be none or another
// user's: when the credentials a session was opened with change, the other sessions end.
void delete_user_sessions(storage::Connection& conn, const std::string& user_id,
                          std::optional<std::string_view> keep_session_id = std::nullopt);

// ---- users, companies and groups ----

// Member of the system group (is_system = 1) named "Admin" of any company: an administrator,
// who may use the companies they are a member of beside their linked ones
// (access/permissions.h admitted_as_administrator). A group that merely carries the name
// grants nothing.
bool is_system_admin(storage::Connection& conn, const std::string& user_id);
// The same on a connection of its own; a failing statement counts as no.
bool is_admin_user(const storage::SqliteStorage& storage, const std::string& user_id);

// The user is a system administrator and no other active user is. Run it on the connection of
// a transaction from storage.begin() (BEGIN IMMEDIATE) and make the change it guards in that
// same transaction, so that two concurrent demotions are judged one after the other and
// cannot together leave no administrator.
bool is_last_admin_locked(storage::Connection& conn, const std::string& user_id);
// The same outside a transaction, for a look without a change.
bool is_last_admin(const storage::SqliteStorage& storage, const std::string& user_id);

// The companies a user is linked to.
std::vector<std::string> linked_companies(const storage::SqliteStorage& storage, const std::string& user_id);
std::vector<std::string> linked_companies(storage::Connection& conn, const std::string& user_id);

// A user may use the companies linked to them, or "default" when they have none; an
// administrator also those of admitted_as_administrator (access/permissions.h).
bool may_use_company(const std::vector<std::string>& linked, std::string_view company);
// The same test read from the database for one company, without reading the user's whole list.
bool may_use_company(const storage::SqliteStorage& storage, const std::string& user_id, const std::string& company);

// The distinct names of the user's groups in every company, sorted; empty when the query fails.
std::vector<std::string> user_group_names(const storage::SqliteStorage& storage, const std::string& user_id);
// The same for the user's groups in one company.
std::vector<std::string> user_group_names_in(const storage::SqliteStorage& storage, const std::string& user_id,
                                             const std::string& company_id);

// Inserts the user; where the table still has the legacy role column (which it requires), the
// role is "Boekhouder". Throws Storage (a taken username: the unique constraint).
void insert_user(storage::Connection& conn, const NewUser& user);

// Links the user to each company and, in each of them, to each group id, leaving existing rows
// as they are. A row the database refuses (a company that does not exist) is skipped.
void grant_access(storage::Connection& conn, const std::string& user_id, const std::vector<std::string>& companies,
                  const std::vector<std::string>& groups);

// Inside the caller's transaction: when the database has no user yet, adds the first
// administrator (the user, its access to "default" and the system group "Admin" there) and
// returns true; false when a user exists.
bool add_first_admin(storage::Connection& conn, const std::string& id, const std::string& username,
                     const std::string& password_hash, const std::string& display_name);

std::int64_t count_users(const storage::SqliteStorage& storage);
bool username_taken(const storage::SqliteStorage& storage, const std::string& username);

// What a password login reads of the account of a user name.
struct LoginAccount {
  std::string id;
  std::string password_hash;
  std::string display_name;
  bool active = false;
  std::int32_t failed_login_attempts = 0;
  std::optional<std::string> locked_until;
  bool totp_enabled = false;
  std::string locale;  // "nl-NL" when unset
};
std::optional<LoginAccount> find_login_account(const storage::SqliteStorage& storage, const std::string& username);

// One more failed password, counted by the database itself so that parallel failures all
// count: the failure that brings the count to lock_after or more also sets locked_until. The
// new count; nothing when the user is gone.
std::optional<std::int32_t> count_login_failure(const storage::SqliteStorage& storage, const std::string& user_id,
                                                std::int32_t lock_after, const std::string& locked_until);
// Clearing the counter also lifts the lock.
void clear_login_failures(const storage::SqliteStorage& storage, const std::string& user_id);

// The oldest active member of a system "Admin" group, with whether two-factor login is on.
struct AdminAccount {
  SessionUser user;
  bool totp_enabled = false;
};
std::optional<AdminAccount> oldest_active_admin(const storage::SqliteStorage& storage);

// The id and name of the active user whose address (lower-cased) is this one.
struct MailTarget {
  std::string user_id;
  std::string username;
};
std::optional<MailTarget> active_user_by_email(const storage::SqliteStorage& storage, const std::string& address);

std::optional<std::string> password_hash_of(const storage::SqliteStorage& storage, const std::string& user_id);
void set_password_hash(const storage::SqliteStorage& storage, const std::string& user_id, const std::string& hash);
void set_password_hash(storage::Connection& conn, const std::string& user_id, const std::string& hash);
void set_locale(const storage::SqliteStorage& storage, const std::string& user_id, const std::string& locale);

// users.totp_secret (as stored) and totp_enabled.
struct TotpColumns {
  std::optional<std::string> secret;
  bool enabled = false;
};
TotpColumns totp_columns(const storage::SqliteStorage& storage, const std::string& user_id);
void store_totp_secret(const storage::SqliteStorage& storage, const std::string& user_id, const std::string& sealed);
void enable_totp(const storage::SqliteStorage& storage, const std::string& user_id, const std::string& sealed);
void disable_totp(const storage::SqliteStorage& storage, const std::string& user_id);
// Inside the caller's transaction; false when no user has the id.
bool disable_totp(storage::Connection& conn, const std::string& user_id);

// Every account by user name, with its company links and groups.
std::vector<UserListing> list_users(const storage::SqliteStorage& storage);

// Each change stands by itself: one that the database refuses leaves the others.
struct UserChanges {
  std::optional<std::string> display_name;
  std::optional<bool> active;
  std::optional<std::string> email;
};
void apply_user_changes(storage::Connection& conn, const std::string& user_id, const UserChanges& changes);
// Sessions, API keys, company links, reset codes and outside-login links go with the row.
void delete_user_row(storage::Connection& conn, const std::string& user_id);

// Whether the list names the system "Admin" group of some company.
bool names_system_admin_group(storage::Connection& conn, const std::vector<std::string>& groups);
// Replaces the user's groups in one company.
void replace_company_groups(storage::Connection& conn, const std::string& company_id, const std::string& user_id,
                            const std::vector<std::string>& groups);
// Replaces the user's company links in one transaction: other requests see the old list or the
// new one, and a storage failure changes nothing. A repeated id, one that names no company, or
// a user that does not exist leaves that link out.
void replace_user_companies(const storage::SqliteStorage& storage, const std::string& user_id,
                            const std::vector<std::string>& companies);

// The ids of the company's system group "Klant" (none or one).
std::vector<std::string> klant_group_ids(const storage::SqliteStorage& storage, const std::string& company_id);

// ---- API keys ----

struct ApiKeyCandidate {
  std::string id;
  std::string key_hash;
  std::optional<std::string> key_prefix;
  std::string company_id;
  std::string user_id;
};
// The active keys of active users that carry this prefix or none yet.
std::vector<ApiKeyCandidate> api_key_candidates(const storage::SqliteStorage& storage, const std::string& prefix);
// Fills the prefix of an older key that has none.
void fill_api_key_prefix(const storage::SqliteStorage& storage, const std::string& key_id, const std::string& prefix);
// Newest first; every company's when no company is given.
std::vector<ApiKeyListing> list_api_keys(const storage::SqliteStorage& storage,
                                         const std::optional<std::string>& company_id);
struct NewApiKey {
  std::string id;
  std::string name;
  std::string key_hash;
  std::string key_prefix;
  std::string user_id;
  std::string company_id;
};
void insert_api_key(const storage::SqliteStorage& storage, const NewApiKey& key);
void deactivate_api_key(const storage::SqliteStorage& storage, const std::string& key_id);

// ---- one-time codes of two-factor login ----

// Records the step as the last one whose code the user used, when it is later than the one
// recorded: true. False when it is not (the code, or a later one, was used already), so that a
// code seen by someone else cannot be used again within its step (RFC 6238, 5.2). One
// statement, so that of two requests with one code only one gets true.
bool claim_totp_step(const storage::SqliteStorage& storage, const std::string& user_id, std::int64_t step);
// Records the step whatever was recorded before: the code that verified a new secret, whose
// steps start afresh, is used up for login.
void record_totp_step(const storage::SqliteStorage& storage, const std::string& user_id, std::int64_t step);

// ---- password-reset codes ----

// Voids the user's open codes; a failure is ignored (they still run out within their hour).
void void_reset_codes(storage::Connection& conn, const std::string& user_id);
void insert_reset_code(storage::Connection& conn, const std::string& digest, const std::string& user_id,
                       const std::string& expires_at);
struct ResetCode {
  std::string user_id;
  std::string expires_at;
  bool used = false;
};
std::optional<ResetCode> find_reset_code(storage::Connection& conn, const std::string& digest);
void mark_reset_code_used(storage::Connection& conn, const std::string& digest);

// ---- client invitations ----

// The invitation of a presented token, by the token's digest; with whether it was used.
struct FoundInvite {
  Invite invite;
  bool used = false;
};
std::optional<FoundInvite> find_invite(const storage::SqliteStorage& storage, const std::string& digest);
struct NewInvite {
  std::string digest;
  std::string company_id;
  std::string email;
  std::string display_name;
  std::string group_ids_json;
  std::string invited_by;
  std::string expires_at;
};
void insert_invite(const storage::SqliteStorage& storage, const NewInvite& invite);
void mark_invite_used(storage::Connection& conn, const std::string& stored_token, const std::string& used_at);

}  // namespace brevanto::access
