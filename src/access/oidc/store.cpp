/*
 * Holds the SQL for providers, user links and the user columns a login needs, one function per
 * statement except for the paired insert. Reads acquire a connection, run a query whose callback
 * copies the row into a result, and return an empty result when no row matches. insert_linked_user
 * is different: it works on a connection handed in, so that its two inserts can share a
 * transaction.
 */
#include "access/oidc/store.h"

namespace brevanto::oidc {
namespace {

// Leaves client_secret out, so the secret is not even read for the list.
constexpr std::string_view kListProviders =
    "SELECT id, name, enabled, issuer_url, client_id, scopes, auto_create_users, default_role "
    "FROM oauth_providers ORDER BY name";

constexpr std::string_view kFindEnabledProvider = "SELECT * FROM oauth_providers WHERE id = ?1 AND enabled = 1";

constexpr std::string_view kStoredSecret = "SELECT client_secret FROM oauth_providers WHERE id = ?1";

// On a conflict SQLite deletes the old row and inserts a new one, so a column missing from this
// list would fall back to its default instead of keeping its value. A new column of the table
// belongs here too.
constexpr std::string_view kSaveProvider =
    "INSERT OR REPLACE INTO oauth_providers (id, name, enabled, issuer_url, client_id, client_secret, "
    "scopes, auto_create_users, default_role) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)";

constexpr std::string_view kDeleteProvider = "DELETE FROM oauth_providers WHERE id = ?1";

// Needs both columns, because a subject is unique only within its issuer: "42" at two providers
// can be two people.
constexpr std::string_view kLinkedUser = "SELECT user_id FROM oauth_user_links WHERE provider_id = ?1 AND subject = ?2";

constexpr std::string_view kIsActiveUser = "SELECT COUNT(*) FROM users WHERE id = ?1 AND active = 1";

constexpr std::string_view kInsertUser =
    "INSERT INTO users (id, username, password_hash, display_name, role) VALUES (?1, ?2, ?3, ?4, ?5)";

constexpr std::string_view kInsertLink =
    "INSERT INTO oauth_user_links (provider_id, subject, user_id, email) VALUES (?1, ?2, ?3, ?4)";

constexpr std::string_view kUserNames = "SELECT username, display_name FROM users WHERE id = ?1";

}  // namespace

std::vector<ProviderItem> list_providers(const storage::SqliteStorage& storage) {
  std::vector<ProviderItem> items;
  auto conn = storage.acquire();
  // Flags are stored as integers, and any value other than 0 reads as true. The callback appends
  // in row order, which keeps the sorting by name.
  storage::query(*conn, kListProviders, [&](const storage::Row& row) {
    items.push_back(ProviderItem{row.text("id"), row.text("name"), row.integer("enabled") != 0, row.text("issuer_url"),
                                 row.text("client_id"), row.text("scopes"), row.integer("auto_create_users") != 0,
                                 row.text("default_role")});
  });
  return items;
}

std::optional<EnabledProvider> find_enabled_provider_row(const storage::SqliteStorage& storage, const std::string& id) {
  std::optional<EnabledProvider> found;
  auto conn = storage.acquire();
  storage::query(
      *conn, kFindEnabledProvider,
      [&](const storage::Row& row) {
        found = EnabledProvider{row.text("id"),        row.text("issuer_url"),
                                row.text("client_id"), row.text("client_secret"),
                                row.text("scopes"),    row.integer("auto_create_users") != 0,
                                row.text("default_role")};
      },
      id);
  return found;
}

// Does not filter on enabled, so save_provider can keep the secret of a disabled provider.
std::optional<std::string> stored_client_secret(const storage::SqliteStorage& storage, const std::string& id) {
  std::optional<std::string> stored;
  auto conn = storage.acquire();
  storage::query(
      *conn, kStoredSecret, [&](const storage::Row& row) { stored = row.text("client_secret"); }, id);
  return stored;
}

void save_provider_row(const storage::SqliteStorage& storage, const ProviderRow& row) {
  auto conn = storage.acquire();
  storage::execute(*conn, kSaveProvider, row.id, row.name, row.enabled, row.issuer_url, row.client_id,
                   row.client_secret, row.scopes, row.auto_create_users, row.default_role);
}

bool delete_provider_row(const storage::SqliteStorage& storage, const std::string& id) {
  auto conn = storage.acquire();
  storage::execute(*conn, kDeleteProvider, id);
  // changes() reports on the last statement of this very connection, so it must be read before the
  // connection is given up or used again.
  return conn->changes() != 0;
}

std::optional<std::string> linked_user(const storage::SqliteStorage& storage, const std::string& provider_id,
                                       const std::string& subject) {
  std::optional<std::string> user_id;
  auto conn = storage.acquire();
  storage::query(
      *conn, kLinkedUser, [&](const storage::Row& row) { user_id = row.text("user_id"); }, provider_id, subject);
  return user_id;
}

bool is_active_user(const storage::SqliteStorage& storage, const std::string& user_id) {
  auto conn = storage.acquire();
  // A user id without a row counts 0 and so reads as not active, the same as a deactivated user.
  return storage::query_int(*conn, kIsActiveUser, user_id) == 1;
}

// Neither begins nor commits: if the second insert throws, the user row is already written on this
// connection, and only the caller's uncommitted transaction keeps it from staying.
void insert_linked_user(storage::Connection& conn, const NewLinkedUser& user) {
  storage::execute(conn, kInsertUser, user.user_id, user.username, user.password_hash, user.display_name, user.role);
  storage::execute(conn, kInsertLink, user.provider_id, user.subject, user.user_id, user.email);
}

// An unknown id gives an empty optional, whereas a user without a display name gives a record with
// an empty one.
std::optional<UserNames> find_user_names(const storage::SqliteStorage& storage, const std::string& user_id) {
  std::optional<UserNames> names;
  auto conn = storage.acquire();
  storage::query(
      *conn, kUserNames,
      [&](const storage::Row& row) {
        names = UserNames{row.text("username"), row.opt_text("display_name").value_or("")};
      },
      user_id);
  return names;
}

}  // namespace brevanto::oidc
