#pragma once
// Settings that hold secrets. None is ever answered by the settings routes. The credentials of
// outside services among them are also kept sealed at rest: "enc:" + AES-256-GCM under the
// integrations master key (integrations/crypto.h), so that neither the database file nor a
// backup of it gives them away. The server's own code reads those through get_secret_setting.
//
//   const std::string password = get_secret_setting(storage, "default", "smtp_password", "");

#include <optional>
#include <string>
#include <string_view>

#include "storage/sqlite_storage.h"

namespace brevanto::settings {

// smtp_password, mailbox_imap_password, backup_encryption_password, kvk_api_key and
// integrations_master_key: answered with the empty value.
bool is_secret_setting(std::string_view key);
// smtp_password, mailbox_imap_password, kvk_api_key and backup_encryption_password: stored
// sealed. The backup password above all: it guards copies of this same database, so a copy
// must not carry it in clear.
bool is_sealed_setting(std::string_view key);

// The text to store for a value of the key: sealed for a sealed key with a non-empty value,
// else the value itself. Throws DomainError::internal when the master key or the cipher fails.
std::string stored_setting_value(const storage::SqliteStorage& storage, std::string_view key,
                                 const std::string& value);

// get_setting for a sealed key: a sealed value opened, an older value kept in clear as it
// stands. Throws Validation "error.settings.secret_unreadable|setting=<key>" when a sealed value
// does not open (sealed under another installation's master key, or damaged): the setting must
// be set again. Throws DomainError::storage "<key> cannot be opened: ..." when the master key
// itself cannot be read. No text holds a secret.
std::string get_secret_setting(const storage::SqliteStorage& storage, const std::string& company_id,
                               const std::string& key, const std::string& default_value);

// The same for the company's own row only (no fallback to "default"): nothing without one.
std::optional<std::string> get_own_secret_setting(const storage::SqliteStorage& storage, const std::string& company_id,
                                                  const std::string& key);

}  // namespace brevanto::settings
