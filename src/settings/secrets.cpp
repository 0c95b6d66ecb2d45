/*
 * Tells by exact key name which settings are secret and which of those are encrypted at rest,
 * seals values on their way to the table and opens them on the way back. Both readers fetch the
 * text through storage and pass it to open_stored, which goes by the form of the text rather than
 * by its key. Nothing is written to the settings table here: stored_setting_value only returns the
 * text that its caller puts in the row.
 */
#include "settings/secrets.h"

#include <algorithm>
#include <array>

#include "core/error.h"
#include "integrations/crypto.h"
#include "integrations/error.h"
#include "storage/own_setting.h"

namespace brevanto::settings {
namespace {

constexpr std::array<std::string_view, 4> kSealedKeys = {"smtp_password", "mailbox_imap_password", "kvk_api_key",
                                                         "backup_encryption_password"};
// Secret but not sealed: is_secret_setting is true for it, yet stored_setting_value would hand the
// value back unchanged.
constexpr std::array<std::string_view, 1> kOtherSecretKeys = {"integrations_master_key"};

bool contains(const auto& keys, std::string_view key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); }

std::string open_stored(const storage::SqliteStorage& storage, const std::string& key, std::string stored) {
  // Clear text returns before the master key is asked for, so a problem with the key cannot stop
  // it from being read.
  if (!integrations::is_sealed_text(stored)) return stored;
  integrations::MasterKey master_key;
  try {
    master_key = integrations::ensure_master_key(storage);
  } catch (const integrations::IntegrationError& e) {
    throw core::DomainError::storage(key + " cannot be opened: " + e.what());
  }
  try {
    return integrations::open_sealed_text(master_key, stored);
  } catch (const integrations::IntegrationError&) {
    // Sealed under another installation's key (a database moved without its key file), or
    // damaged: only setting it again helps.
    throw core::DomainError::validation("error.settings.secret_unreadable|setting=" + key);
  }
}

}  // namespace

bool is_sealed_setting(std::string_view key) { return contains(kSealedKeys, key); }

bool is_secret_setting(std::string_view key) { return is_sealed_setting(key) || contains(kOtherSecretKeys, key); }

std::string stored_setting_value(const storage::SqliteStorage& storage, std::string_view key,
                                 const std::string& value) {
  if (!is_sealed_setting(key) || value.empty()) return value;
  try {
    // The key file beside the database, which start-up made; the readers take it from there too.
    return integrations::seal_text(integrations::ensure_master_key(storage), value);
  } catch (const integrations::IntegrationError& e) {
    throw core::DomainError::internal("cannot seal " + std::string(key) + ": " + e.what());
  }
}

std::string get_secret_setting(const storage::SqliteStorage& storage, const std::string& company_id,
                               const std::string& key, const std::string& default_value) {
  // The default takes the same path as a stored value, so one in sealed form would be opened too.
  return open_stored(storage, key, storage::get_setting(storage, company_id, key, default_value));
}

std::optional<std::string> get_own_secret_setting(const storage::SqliteStorage& storage, const std::string& company_id,
                                                  const std::string& key) {
  std::optional<std::string> stored = storage::get_own_setting(storage, company_id, key);
  // A missing row stays distinct from a row with an empty value, which comes back as an empty
  // string.
  if (!stored) return std::nullopt;
  return open_stored(storage, key, std::move(*stored));
}

}  // namespace brevanto::settings
