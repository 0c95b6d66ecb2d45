#pragma once
// The stored side of OpenID Connect logins: the identity providers (oauth_providers, the
// client secret in its stored form, see providers.h) and the links of a provider's subjects
// to local users (oauth_user_links). Every call throws DomainError::storage when a statement
// fails.

#include <optional>
#include <string>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::oidc {

// A provider as the anonymous list shows it: never its secret.
struct ProviderItem {
  std::string id;
  std::string name;
  bool enabled = false;
  std::string issuer_url;
  std::string client_id;
  std::string scopes;
  bool auto_create_users = false;
  std::string default_role;
};

// A provider row as it is written; client_secret in its stored form.
struct ProviderRow {
  std::string id;
  std::string name;
  bool enabled = false;
  std::string issuer_url;
  std::string client_id;
  std::string client_secret;
  std::string scopes;
  bool auto_create_users = false;
  std::string default_role;
};

// An enabled provider as a login reads it; client_secret in the form the call names.
struct EnabledProvider {
  std::string id;
  std::string issuer_url;
  std::string client_id;
  std::string client_secret;
  std::string scopes;
  bool auto_create_users = false;
  std::string default_role;
};

// Every provider, by name.
std::vector<ProviderItem> list_providers(const storage::SqliteStorage& storage);
// The provider of that id when it is enabled; its secret as stored.
std::optional<EnabledProvider> find_enabled_provider_row(const storage::SqliteStorage& storage, const std::string& id);
// The stored secret of a provider, enabled or not.
std::optional<std::string> stored_client_secret(const storage::SqliteStorage& storage, const std::string& id);
// Inserts the row, or replaces the row of the same id.
void save_provider_row(const storage::SqliteStorage& storage, const ProviderRow& row);
// False when there was no provider of that id.
bool delete_provider_row(const storage::SqliteStorage& storage, const std::string& id);

// The local user that the provider's subject is linked to.
std::optional<std::string> linked_user(const storage::SqliteStorage& storage, const std::string& provider_id,
                                       const std::string& subject);
bool is_active_user(const storage::SqliteStorage& storage, const std::string& user_id);

struct NewLinkedUser {
  std::string user_id;
  std::string username;
  std::string password_hash;
  std::string display_name;
  std::string role;
  std::string provider_id;
  std::string subject;
  std::optional<std::string> email;
};
// The user row and its link, in the caller's transaction.
void insert_linked_user(storage::Connection& conn, const NewLinkedUser& user);

struct UserNames {
  std::string username;
  std::string display_name;  // NULL reads as ""
};
std::optional<UserNames> find_user_names(const storage::SqliteStorage& storage, const std::string& user_id);

}  // namespace brevanto::oidc
