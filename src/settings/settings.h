#pragma once
// The settings as the settings routes show and change them: rows of (company, key) with a text
// value and an optional description, company "default" holding the installation-wide values and
// the fallback of every other company. Who may call is the caller's business: the routes check
// the company and the permissions below first.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/store.h"
#include "storage/sqlite_storage.h"

namespace brevanto::settings {

// The addresses of the reverse proxies in front of the server, separated by commas (empty by
// default): only a request from one of them has its forwarding headers believed.
inline constexpr std::string_view kTrustedProxiesSetting = "trusted_proxy_addresses";

// Saving the key needs "admin.settings": it begins with one of the admin prefixes (smtp_,
// backup_, update_check_, ...) or is company_mode or single_user_mode. Case-sensitive, the key
// as given.
bool is_admin_only_setting(std::string_view key);

// The server reads the key from company "default" whatever company a request works on (the
// mail sender, backups, the session length, the host of invitation links, text recognition,
// ...): one value for the whole installation, whose save needs "admin.settings" in "default"
// wherever it is written. Every other key is a company's own, and saving it needs
// "ledger.manage" in that company (besides "admin.settings" for an is_admin_only_setting).
// Case-sensitive, the key as given.
bool is_installation_setting(std::string_view key);

// Who writes a key besides the settings route. A key that a guarded route writes has that route
// as its one owner: a save through the settings route is that route's act, with its right,
// approval rule and audit row, never a plain row write.
enum class SettingOwner {
  SettingsRoute,  // nobody else: the rules above
  Kor,            // the small-business scheme's switch (kor_enabled, kor_start_date, kor_threshold)
  CompanyRecord,  // a company's master data kept as a setting (company_kvk)
  Server,         // figures the server records itself (the integrity check, the backups): no value to give
};
SettingOwner setting_owner(std::string_view key);

// Every row of the company, merged with "default" (store.h), secrets shown empty. Throws
// DomainError::storage.
std::vector<SettingEntry> list_settings(const storage::SqliteStorage& storage, const std::string& company_id);

// The value get_setting finds (the company's, else "default"'s, else empty); empty for a
// secret. Never throws.
std::string read_setting(const storage::SqliteStorage& storage, const std::string& company_id,
                         const std::string& key);

// Stores the whole row (a missing description stores null), a credential sealed
// (secrets.h). The key "integrations_master_key" is refused with Validation
// "error.settings.reserved_key" (the key lives in its own file), and a browser_path value
// holding a CR, LF or NUL with "error.settings.invalid_browser_path" (it becomes a line of
// config.env); nothing is written then. After a write of browser_path its line in the
// config.env file is updated when that file exists; a failure there is logged as a warning and
// does not fail the save. Throws DomainError::storage when the row cannot be written (a company
// that does not exist included), and then config.env is left alone.
void save_setting(const storage::SqliteStorage& storage, const std::string& company_id, const SettingEntry& row,
                  const std::filesystem::path& config_env);

}  // namespace brevanto::settings
