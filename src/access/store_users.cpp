// The user, company-link and group statements of access/store.h.

#include <nlohmann/json.hpp>

#include <algorithm>

#include "access/store.h"
#include "core/error.h"

namespace brevanto::access {

namespace {

// Membership counts in whichever company it is held. Both the name and is_system must match, so an
// ordinary group that happens to be called Admin gives no rights here. A match yields one row
// holding 1, the value is_system_admin compares with.
constexpr std::string_view kIsSystemAdmin =
    "SELECT 1 FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id AND g.id = ug.group_id "
    "WHERE ug.user_id = ?1 AND g.name = 'Admin' AND g.is_system = 1 LIMIT 1";
// Inactive accounts do not count, since they could not stand in for the user in ?1. DISTINCT
// matters because one user may sit in the Admin group of several companies: two such users with
// three memberships each give 2, not 6.
constexpr std::string_view kOtherActiveAdmins =
    "SELECT COUNT(DISTINCT u.id) FROM users u JOIN user_groups ug ON ug.user_id = u.id "
    "JOIN groups g ON g.company_id = ug.company_id AND g.id = ug.group_id "
    "WHERE u.active = 1 AND g.name = 'Admin' AND g.is_system = 1 AND u.id != ?1";
constexpr std::string_view kLinkedCompanies = "SELECT company_id FROM user_companies WHERE user_id = ?1";
// Two probes of the primary key (user_id, company_id), however many companies the user has.
constexpr std::string_view kMayUseCompany =
    "SELECT EXISTS (SELECT 1 FROM user_companies WHERE user_id = ?1 AND company_id = ?2) "
    "OR (?2 = 'default' AND NOT EXISTS (SELECT 1 FROM user_companies WHERE user_id = ?1))";
// Group names repeat across companies, so DISTINCT folds them: a user in "Klant" of two companies
// gets the name once.
constexpr std::string_view kGroupNames =
    "SELECT DISTINCT g.name FROM user_groups ug JOIN groups g "
    "ON g.company_id = ug.company_id AND g.id = ug.group_id WHERE ug.user_id = ?1 ORDER BY g.name";
// The same join narrowed to one company, so a group held elsewhere does not show up.
constexpr std::string_view kGroupNamesIn =
    "SELECT DISTINCT g.name FROM user_groups ug JOIN groups g "
    "ON g.company_id = ug.company_id AND g.id = ug.group_id WHERE ug.user_id = ?1 AND ug.company_id = ?2 "
    "ORDER BY g.name";

constexpr std::string_view kHasRoleColumn = "SELECT COUNT(*) FROM pragma_table_info('users') WHERE name = 'role'";
constexpr std::string_view kInsertUserWithRole =
    "INSERT INTO users (id, username, password_hash, display_name, email, role) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr std::string_view kInsertUser =
    "INSERT INTO users (id, username, password_hash, display_name, email) VALUES (?1, ?2, ?3, ?4, ?5)";
// OR IGNORE passes over a link that is already stored. In SQLite it does not cover a foreign key
// failure, which still reaches the caller as an error.
constexpr std::string_view kLinkCompany = "INSERT OR IGNORE INTO user_companies (user_id, company_id) VALUES (?1, ?2)";
constexpr std::string_view kJoinGroup =
    "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) VALUES (?1, ?2, ?3)";
// Inserts nothing when company "default" has no system group "Admin".
constexpr std::string_view kJoinDefaultAdmins =
    "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) "
    "SELECT 'default', ?1, id FROM groups WHERE company_id = 'default' AND name = 'Admin' AND is_system = 1";

constexpr std::string_view kCountUsers = "SELECT COUNT(*) FROM users";
constexpr std::string_view kCountUsername = "SELECT COUNT(*) FROM users WHERE username = ?1";
// There is no filter on active or on the lock: the row comes back for a disabled or locked account
// too, and the caller must look at those fields.
constexpr std::string_view kLoginAccount =
    "SELECT id, username, password_hash, display_name, active, failed_login_attempts, locked_until, "
    "totp_enabled, locale FROM users WHERE username = ?1";
// The right-hand sides read the row as it was before this statement, so the lock test sees
// the count before the increment.
constexpr std::string_view kCountFailure =
    "UPDATE users SET failed_login_attempts = failed_login_attempts + 1, "
    "locked_until = CASE WHEN failed_login_attempts + 1 >= ?2 THEN ?3 ELSE locked_until END "
    "WHERE id = ?1 RETURNING failed_login_attempts";
// A row with nothing to clear is not written.
constexpr std::string_view kClearFailures =
    "UPDATE users SET failed_login_attempts = 0, locked_until = NULL "
    "WHERE id = ?1 AND (failed_login_attempts <> 0 OR locked_until IS NOT NULL)";
// EXISTS rather than a join keeps one row per user, however many Admin memberships the user has.
// The order is by creation time alone.
constexpr std::string_view kOldestActiveAdmin =
    "SELECT u.id, u.username, u.display_name, u.locale, u.totp_enabled FROM users u "
    "WHERE u.active = 1 AND EXISTS (SELECT 1 FROM user_groups ug JOIN groups g "
    "ON g.company_id = ug.company_id AND g.id = ug.group_id WHERE ug.user_id = u.id AND g.name = 'Admin' AND "
    "g.is_system = 1) "
    "ORDER BY u.created_at ASC LIMIT 1";
// Only the column is lowered, so ?1 must already be in lower case or nothing matches. When several
// active users share an address, the oldest one wins, with the id settling equal creation times.
constexpr std::string_view kActiveUserByEmail =
    "SELECT id, username FROM users WHERE LOWER(email) = ?1 AND active = 1 ORDER BY created_at, id LIMIT 1";
constexpr std::string_view kPasswordHash = "SELECT password_hash FROM users WHERE id = ?1";
constexpr std::string_view kSetPasswordHash = "UPDATE users SET password_hash = ?2 WHERE id = ?1";
constexpr std::string_view kSetLocale = "UPDATE users SET locale = ?2 WHERE id = ?1";
constexpr std::string_view kTotpColumns = "SELECT totp_secret, totp_enabled FROM users WHERE id = ?1";
// totp_enabled is left as it is, so a new set-up can be stored while two-factor login is on
// without switching it off.
constexpr std::string_view kStoreTotpSecret = "UPDATE users SET totp_secret = ?2 WHERE id = ?1";
// Flag and secret change in one statement, so no reader can see two-factor login on with the
// secret from before the verification.
constexpr std::string_view kEnableTotp = "UPDATE users SET totp_enabled = 1, totp_secret = ?2 WHERE id = ?1";
// Clearing the column drops a pending secret together with the current one, as both live in the
// same stored value.
constexpr std::string_view kDisableTotp = "UPDATE users SET totp_enabled = 0, totp_secret = NULL WHERE id = ?1";

// Each user with its companies and its distinct groups (by name) as JSON arrays, in one statement.
constexpr std::string_view kListUsers =
    "SELECT u.id, u.username, u.display_name, u.active, u.created_at, u.email, u.totp_enabled, "
    "(SELECT json_group_array(company_id) FROM (SELECT company_id FROM user_companies WHERE user_id = u.id "
    "ORDER BY company_id)) AS companies, "
    "(SELECT json_group_array(json_array(group_id, name, company_id)) FROM (SELECT DISTINCT ug.group_id, g.name, "
    "g.company_id FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id AND g.id = ug.group_id "
    "WHERE ug.user_id = u.id ORDER BY g.name, g.company_id)) AS groups "
    "FROM users u ORDER BY u.username";
constexpr std::string_view kSetDisplayName = "UPDATE users SET display_name = ?2 WHERE id = ?1";
constexpr std::string_view kSetActive = "UPDATE users SET active = ?2 WHERE id = ?1";
constexpr std::string_view kSetEmail = "UPDATE users SET email = ?2 WHERE id = ?1";
constexpr std::string_view kDeleteUser = "DELETE FROM users WHERE id = ?1";
// This gives the ids from all companies, because the statement has no company to filter on.
constexpr std::string_view kSystemAdminGroupIds = "SELECT id FROM groups WHERE name = 'Admin' AND is_system = 1";
constexpr std::string_view kDeleteCompanyGroups = "DELETE FROM user_groups WHERE company_id = ?1 AND user_id = ?2";
constexpr std::string_view kDeleteUserCompanies = "DELETE FROM user_companies WHERE user_id = ?1";
// Inserts nothing for a company or a user that does not exist, or a link already stored: what
// the list may name and is left out. Every other failure is the storage's own.
constexpr std::string_view kLinkExistingCompany =
    "INSERT OR IGNORE INTO user_companies (user_id, company_id) "
    "SELECT u.id, c.id FROM users u JOIN companies c ON c.id = ?2 WHERE u.id = ?1";
constexpr std::string_view kKlantGroup =
    "SELECT id FROM groups WHERE company_id = ?1 AND name = 'Klant' AND is_system = 1 ORDER BY id LIMIT 1";

bool has_role_column(storage::Connection& conn) { return storage::query_int(conn, kHasRoleColumn) > 0; }

// The column list must fit the table: naming role where the column is absent would make the insert
// fail. With with_role false, the role argument goes unused.
void insert_user_row(storage::Connection& conn, const NewUser& user, bool with_role, std::string_view role) {
  if (with_role) {
    storage::execute(conn, kInsertUserWithRole, user.id, user.username, user.password_hash, user.display_name,
                     user.email, role);
  } else {
    storage::execute(conn, kInsertUser, user.id, user.username, user.password_hash, user.display_name, user.email);
  }
}

// A statement the database refuses is left out; the caller goes on with the next.
template <class... Args>
void execute_or_skip(storage::Connection& conn, std::string_view sql, const Args&... args) {
  // Only a DomainError is swallowed; any other exception still leaves the function. The caller is
  // not told that a statement was skipped.
  try {
    storage::execute(conn, sql, args...);
  } catch (const core::DomainError&) {
  }
}

}  // namespace

// Works on the caller's connection, so inside a transaction it also sees memberships that are not
// committed yet.
bool is_system_admin(storage::Connection& conn, const std::string& user_id) {
  return storage::query_int(conn, kIsSystemAdmin, user_id) == 1;
}

// Fails closed: when no connection can be had or the query throws, the user counts as no
// administrator. A caller therefore cannot tell a storage failure from a plain "no".
bool is_admin_user(const storage::SqliteStorage& storage, const std::string& user_id) {
  try {
    auto conn = storage.acquire();
    return is_system_admin(*conn, user_id);
  } catch (const std::exception&) {
    return false;
  }
}

// True when the user is a system administrator and no other active one exists. With A active and B
// inactive, both in Admin, it is true for A (0 others) and false for B (A is left). Running on the
// caller's connection lets the check and the change it guards share one transaction.
bool is_last_admin_locked(storage::Connection& conn, const std::string& user_id) {
  if (!is_system_admin(conn, user_id)) return false;
  return storage::query_int(conn, kOtherActiveAdmins, user_id) == 0;
}

// Takes its own connection, so the answer may be out of date by the time the caller acts on it. A
// change that depends on it needs the overload above, inside its transaction. Unlike
// is_admin_user, it lets storage errors through.
bool is_last_admin(const storage::SqliteStorage& storage, const std::string& user_id) {
  auto conn = storage.acquire();
  return is_last_admin_locked(*conn, user_id);
}

// An empty result carries meaning: may_use_company reads it as access to company "default" alone.
// The order of the ids is not fixed.
std::vector<std::string> linked_companies(storage::Connection& conn, const std::string& user_id) {
  std::vector<std::string> companies;
  storage::query(
      conn, kLinkedCompanies, [&](const storage::Row& row) { companies.push_back(row.text("company_id")); }, user_id);
  return companies;
}

std::vector<std::string> linked_companies(const storage::SqliteStorage& storage, const std::string& user_id) {
  auto conn = storage.acquire();
  return linked_companies(*conn, user_id);
}

// A user without links may use "default" and nothing else. The first link ends that fallback: with
// links {"a"}, "a" is allowed and "default" is refused until it is linked too. The kMayUseCompany
// statement holds the same rule in SQL, so the two must change together.
bool may_use_company(const std::vector<std::string>& linked, std::string_view company) {
  if (linked.empty()) return company == "default";
  return std::find(linked.begin(), linked.end(), company) != linked.end();
}

// Lets the database decide in one query, without loading the list of links. For a user who has
// none, company "default" gives 1 through the second half of the OR and any other company gives 0.
bool may_use_company(const storage::SqliteStorage& storage, const std::string& user_id, const std::string& company) {
  auto conn = storage.acquire();
  return storage::query_int(*conn, kMayUseCompany, user_id, company) == 1;
}

namespace {

// The names a statement over the user's groups gives; empty when it fails.
template <class... Args>
std::vector<std::string> group_names(const storage::SqliteStorage& storage, std::string_view sql,
                                     const Args&... args) {
  std::vector<std::string> names;
  try {
    auto conn = storage.acquire();
    storage::query(
        *conn, sql, [&](const storage::Row& row) { names.push_back(row.text("name")); }, args...);
  } catch (const std::exception&) {
    // Names gathered before the failure are dropped, so the caller gets the full list or an empty
    // one, not a part of it.
    return {};
  }
  return names;
}

}  // namespace

// A failed query looks the same as a user without groups, so any check built on these names grants
// nothing when the storage fails.
std::vector<std::string> user_group_names(const storage::SqliteStorage& storage, const std::string& user_id) {
  return group_names(storage, kGroupNames, user_id);
}

std::vector<std::string> user_group_names_in(const storage::SqliteStorage& storage, const std::string& user_id,
                                             const std::string& company_id) {
  return group_names(storage, kGroupNamesIn, user_id, company_id);
}

// Stores the user row only; links and memberships come from grant_access. An insert the database
// refuses, such as one for an id already present, is not caught here and reaches the caller.
void insert_user(storage::Connection& conn, const NewUser& user) {
  bool with_role = false;
  try {
    with_role = has_role_column(conn);
  } catch (const std::exception&) {
    // A failing probe counts as a table without the column.
  }
  // The role text is written only where the column exists. The administrator checks in these
  // statements look at group membership and do not read it.
  insert_user_row(conn, user, with_role, "Boekhouder");
}

// Each group id is tried in each company: two companies and three groups make six inserts. Refused
// pairs are skipped, which allows one list of ids to serve companies that do not all have those
// groups. An empty company list adds nothing, whatever the groups are.
void grant_access(storage::Connection& conn, const std::string& user_id, const std::vector<std::string>& companies,
                  const std::vector<std::string>& groups) {
  // A link refused by the company trigger is left out, the others are kept.
  for (const auto& company : companies) execute_or_skip(conn, kLinkCompany, user_id, company);
  for (const auto& company : companies) {
    for (const auto& group : groups) execute_or_skip(conn, kJoinGroup, company, user_id, group);
  }
}

// Does nothing and returns false once any user exists, active or not. The count and the three
// inserts run on the caller's connection and no transaction is opened here, so the caller must
// hold one if they are to succeed or fail together.
bool add_first_admin(storage::Connection& conn, const std::string& id, const std::string& username,
                     const std::string& password_hash, const std::string& display_name) {
  if (storage::query_int(conn, kCountUsers) != 0) return false;
  // The column probe is not guarded as it is in insert_user: if it fails, the error goes to the
  // caller and no user is stored.
  insert_user_row(conn, NewUser{id, username, password_hash, display_name, std::nullopt}, has_role_column(conn),
                  "Admin");
  storage::execute(conn, kLinkCompany, id, std::string("default"));
  storage::execute(conn, kJoinDefaultAdmins, id);
  return true;
}

std::int64_t count_users(const storage::SqliteStorage& storage) {
  auto conn = storage.acquire();
  return storage::query_int(*conn, kCountUsers);
}

// The answer holds only for the moment of the query; another connection may store the same name
// before the caller inserts its own.
bool username_taken(const storage::SqliteStorage& storage, const std::string& username) {
  auto conn = storage.acquire();
  return storage::query_int(*conn, kCountUsername, username) > 0;
}

// Nothing comes back for an unknown username, while a disabled or locked account is returned with
// its state.
std::optional<LoginAccount> find_login_account(const storage::SqliteStorage& storage, const std::string& username) {
  std::optional<LoginAccount> account;
  auto conn = storage.acquire();
  storage::query(
      *conn, kLoginAccount,
      [&](const storage::Row& row) {
        // Columns read through opt_ may be NULL: no totp_enabled value means two-factor login is
        // off, no locale means "nl-NL", and an absent locked_until stays absent. The values are
        // positional, so their order must follow the members of LoginAccount.
        account = LoginAccount{row.text("id"),
                               row.text("password_hash"),
                               row.text("display_name"),
                               row.integer("active") != 0,
                               static_cast<std::int32_t>(row.integer("failed_login_attempts")),
                               row.opt_text("locked_until"),
                               row.opt_integer("totp_enabled").value_or(0) != 0,
                               row.opt_text("locale").value_or("nl-NL")};
      },
      username);
  return account;
}

// Adds one failure and sets the lock in a single statement, so two failed logins at once cannot
// both read the same old count. With lock_after 5 and 4 stored, 4 + 1 >= 5 sets locked_until and 5
// is returned. A further failure gives 6 and moves locked_until again. Below the limit,
// locked_until keeps its value.
std::optional<std::int32_t> count_login_failure(const storage::SqliteStorage& storage, const std::string& user_id,
                                                std::int32_t lock_after, const std::string& locked_until) {
  auto conn = storage.acquire();
  storage::Statement st = conn->prepare(kCountFailure);
  st.bind_all(user_id, lock_after, locked_until);
  // No row comes back when the user id does not exist, and nothing was counted.
  if (!st.step()) return std::nullopt;
  // RETURNING gives the value after the update. It has to be read before the next step, which
  // moves the statement off this row.
  const auto attempts = static_cast<std::int32_t>(st.row().integer_at(0));
  st.step();  // runs the statement to its end, so the change commits here
  return attempts;
}

// The WHERE clause spares the write on an ordinary login, where the count is already 0 and no lock
// is set.
void clear_login_failures(const storage::SqliteStorage& storage, const std::string& user_id) {
  auto conn = storage.acquire();
  storage::execute(*conn, kClearFailures, user_id);
}

// Returns nothing when no active user belongs to a system Admin group.
std::optional<AdminAccount> oldest_active_admin(const storage::SqliteStorage& storage) {
  std::optional<AdminAccount> admin;
  auto conn = storage.acquire();
  storage::query(*conn, kOldestActiveAdmin, [&](const storage::Row& row) {
    // The two members given as {} stay empty, because the query reads neither companies nor
    // groups.
    admin = AdminAccount{SessionUser{row.text("id"), row.text("username"), row.text("display_name"), {}, {},
                                     row.opt_text("locale").value_or("nl-NL")},
                         row.opt_integer("totp_enabled").value_or(0) != 0};
  });
  return admin;
}

std::optional<MailTarget> active_user_by_email(const storage::SqliteStorage& storage, const std::string& address) {
  std::optional<MailTarget> target;
  auto conn = storage.acquire();
  storage::query(
      *conn, kActiveUserByEmail,
      [&](const storage::Row& row) { target = MailTarget{row.text("id"), row.text("username")}; }, address);
  return target;
}

// Nothing means that the user does not exist.
std::optional<std::string> password_hash_of(const storage::SqliteStorage& storage, const std::string& user_id) {
  std::optional<std::string> hash;
  auto conn = storage.acquire();
  storage::query(
      *conn, kPasswordHash, [&](const storage::Row& row) { hash = row.text("password_hash"); }, user_id);
  return hash;
}

// Takes a finished hash and stores it as given. An unknown user id changes no row and raises no
// error here. This overload lets the change join a transaction the caller holds.
void set_password_hash(storage::Connection& conn, const std::string& user_id, const std::string& hash) {
  storage::execute(conn, kSetPasswordHash, user_id, hash);
}

void set_password_hash(const storage::SqliteStorage& storage, const std::string& user_id, const std::string& hash) {
  auto conn = storage.acquire();
  set_password_hash(*conn, user_id, hash);
}

void set_locale(const storage::SqliteStorage& storage, const std::string& user_id, const std::string& locale) {
  auto conn = storage.acquire();
  storage::execute(*conn, kSetLocale, user_id, locale);
}

// A user id without a row leaves the result at its defaults, so the caller cannot tell it from a
// user who has no secret.
TotpColumns totp_columns(const storage::SqliteStorage& storage, const std::string& user_id) {
  TotpColumns columns;
  auto conn = storage.acquire();
  storage::query(
      *conn, kTotpColumns,
      [&](const storage::Row& row) {
        columns.secret = row.opt_text("totp_secret");
        columns.enabled = row.opt_integer("totp_enabled").value_or(0) != 0;
      },
      user_id);
  return columns;
}

// Writes the text as it comes: sealing is up to the caller, as start_totp_setup does with
// seal_totp_secrets.
void store_totp_secret(const storage::SqliteStorage& storage, const std::string& user_id, const std::string& sealed) {
  auto conn = storage.acquire();
  storage::execute(*conn, kStoreTotpSecret, user_id, sealed);
}

void enable_totp(const storage::SqliteStorage& storage, const std::string& user_id, const std::string& sealed) {
  auto conn = storage.acquire();
  storage::execute(*conn, kEnableTotp, user_id, sealed);
}

void disable_totp(const storage::SqliteStorage& storage, const std::string& user_id) {
  auto conn = storage.acquire();
  disable_totp(*conn, user_id);
}

// SQLite counts the rows an UPDATE matched, not those whose values differ. True therefore means
// that the user exists, also when two-factor login was already off.
bool disable_totp(storage::Connection& conn, const std::string& user_id) {
  storage::execute(conn, kDisableTotp, user_id);
  // The count belongs to the latest change on this connection, so nothing may be run between the
  // update and this line.
  return conn.changes() > 0;
}

// One statement fetches everything, which spares two further queries per user. The links and
// groups arrive as JSON text in a single column each and are unpacked here row by row.
std::vector<UserListing> list_users(const storage::SqliteStorage& storage) {
  std::vector<UserListing> users;
  auto conn = storage.acquire();
  storage::query(*conn, kListUsers, [&](const storage::Row& row) {
    // A user without links has the text "[]" here, since json_group_array over no rows gives an
    // empty array; it parses to an empty vector.
    UserListing user{row.text("id"),
                     row.text("username"),
                     row.text("display_name"),
                     row.integer("active") != 0,
                     row.text("created_at"),
                     row.opt_text("email"),
                     row.integer("totp_enabled") != 0,
                     nlohmann::json::parse(row.text("companies")).get<std::vector<std::string>>(),
                     {}};
    // Each element is an array in the order the statement builds it: group id, name, company id.
    // The indexes 0, 1 and 2 depend on that order. A group name held in two companies gives two
    // entries.
    for (const auto& group : nlohmann::json::parse(row.text("groups"))) {
      user.groups.push_back(UserGroup{group[0].get<std::string>(), group[1].get<std::string>(),
                                      group[2].get<std::string>()});
    }
    users.push_back(std::move(user));
  });
  return users;
}

// A field that is not set leaves its column alone. Each set field has its own statement, so a
// refused e-mail address does not undo a display name already changed; the caller hears nothing of
// the refusal.
void apply_user_changes(storage::Connection& conn, const std::string& user_id, const UserChanges& changes) {
  if (changes.display_name) execute_or_skip(conn, kSetDisplayName, user_id, *changes.display_name);
  if (changes.active) execute_or_skip(conn, kSetActive, user_id, *changes.active);
  if (changes.email) execute_or_skip(conn, kSetEmail, user_id, *changes.email);
}

// An unknown id deletes no row and is not reported. No check for the last administrator is made
// here; is_last_admin_locked is the one to ask first.
void delete_user_row(storage::Connection& conn, const std::string& user_id) {
  storage::execute(conn, kDeleteUser, user_id);
}

// Compares by id, not by name, and across companies: the id of any company's system Admin group
// makes it true. An empty list gives false.
bool names_system_admin_group(storage::Connection& conn, const std::vector<std::string>& groups) {
  std::vector<std::string> admin_ids;
  storage::query(conn, kSystemAdminGroupIds, [&](const storage::Row& row) { admin_ids.push_back(row.text("id")); });
  return std::any_of(groups.begin(), groups.end(), [&](const std::string& id) {
    return std::find(admin_ids.begin(), admin_ids.end(), id) != admin_ids.end();
  });
}

// The given list becomes the user's whole membership in this company, and an empty list removes
// the user from all its groups. Other companies are not touched. Unlike grant_access, a refused
// insert is an error, and it comes after the delete, so the caller should hold a transaction to
// keep the old groups in that case.
void replace_company_groups(storage::Connection& conn, const std::string& company_id, const std::string& user_id,
                            const std::vector<std::string>& groups) {
  // The delete must come first; run after the inserts, it would take the new rows away as well.
  storage::execute(conn, kDeleteCompanyGroups, company_id, user_id);
  for (const auto& group : groups) storage::execute(conn, kJoinGroup, company_id, user_id, group);
}

// Swaps all links of the user in one transaction. Unknown companies in the list are skipped. If
// none remains, the user has no links, and may_use_company then allows "default" only.
void replace_user_companies(const storage::SqliteStorage& storage, const std::string& user_id,
                            const std::vector<std::string>& companies) {
  auto tx = storage.begin();
  storage::execute(tx.conn(), kDeleteUserCompanies, user_id);
  for (const auto& company : companies) storage::execute(tx.conn(), kLinkExistingCompany, user_id, company);
  // An exception in one of the inserts skips this commit, so the old links are not replaced by
  // half a list.
  tx.commit();
}

// Holds one id at most, because of the LIMIT, and is empty when the company has no system group
// "Klant".
std::vector<std::string> klant_group_ids(const storage::SqliteStorage& storage, const std::string& company_id) {
  auto conn = storage.acquire();
  std::vector<std::string> ids;
  storage::query(
      *conn, kKlantGroup, [&](const storage::Row& row) { ids.push_back(row.text("id")); }, company_id);
  return ids;
}

}  // namespace brevanto::access
