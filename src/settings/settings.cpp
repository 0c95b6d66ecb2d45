#include "settings/settings.h"

#include <algorithm>
#include <array>
#include <exception>

#include "core/error.h"
#include "integrations/outbound.h"
#include "settings/config_env.h"
#include "settings/log.h"
#include "settings/secrets.h"

namespace brevanto::settings {
namespace {

// update_check_: the address and switch of the update check decide what administrators are
// shown as a new release, so they are the administrators' to set.
constexpr std::array<std::string_view, 13> kAdminPrefixes = {
    "smtp_",       "mailbox_imap_", "backup_",         "document_storage_path", "browser_path", "quillo_service_url",
    "kvk_api_key", "kvk_api_url",   "ocr_binary_path", "auto_lock_",            "company_size", "ui_complexity",
    "update_check_",
};
constexpr std::array<std::string_view, 2> kAdminKeys = {"company_mode", "single_user_mode"};

// The keys the server reads from company "default" whatever company a request works on, by
// their readers. A key added to such a reader belongs here too, or a client of one company
// could change it for everybody.
constexpr std::array<std::string_view, 6> kInstallationPrefixes = {
    "smtp_",                  // the mail sender
    "backup_",                // the backup loop, folder and encryption
    "update_check_",          // the update check
    "ocr_",                   // text recognition: engine, program, languages
    "monitor.",               // the last backup's figures, written by the backup loop
    "ob_deadline_notified_",  // the VAT deadline reminder's sent marks
};
constexpr std::array<std::string_view, 11> kInstallationKeys = {
    "notification_email",           // backup and VAT deadline mails
    "session_duration_hours",       // every login
    "public_base_url",              // the host of invitation links
    "base_currency",                // conversion of foreign-currency bookings
    "kvk_api_key",                  // the chamber-of-commerce lookup, with its address
    "kvk_api_url",
    "quillo_service_url",           // text recognition
    "account_suggestions_enabled",  // account proposals of text recognition
    "browser_path",                 // copied into config.env beside the executable
    integrations::kAllowPrivateAddressesSetting,  // where outbound requests may go
    kTrustedProxiesSetting,                       // whose forwarding headers the limiters believe
};

constexpr std::array<std::string_view, 3> kKorKeys = {"kor_enabled", "kor_start_date", "kor_threshold"};
constexpr std::string_view kCompanyKvk = "company_kvk";
// The integrity check's last run and difference, and the last backup's figures.
constexpr std::array<std::string_view, 2> kServerKeys = {"integrity_last_check", "integrity_off_amount"};
constexpr std::string_view kServerPrefix = "monitor.";

// Start-up reads the key from its own file; a row must never stand in for it.
constexpr std::string_view kMasterKeySetting = "integrations_master_key";
// Copied as a line into config.env, so it may not hold what ends or cuts a line.
constexpr std::string_view kBrowserPath = "browser_path";

}  // namespace

bool is_admin_only_setting(std::string_view key) {
  return std::any_of(kAdminPrefixes.begin(), kAdminPrefixes.end(),
                     [&](std::string_view prefix) { return key.starts_with(prefix); }) ||
         std::find(kAdminKeys.begin(), kAdminKeys.end(), key) != kAdminKeys.end();
}

bool is_installation_setting(std::string_view key) {
  return std::any_of(kInstallationPrefixes.begin(), kInstallationPrefixes.end(),
                     [&](std::string_view prefix) { return key.starts_with(prefix); }) ||
         std::find(kInstallationKeys.begin(), kInstallationKeys.end(), key) != kInstallationKeys.end();
}

SettingOwner setting_owner(std::string_view key) {
  if (std::find(kKorKeys.begin(), kKorKeys.end(), key) != kKorKeys.end()) return SettingOwner::Kor;
  if (key == kCompanyKvk) return SettingOwner::CompanyRecord;
  if (key.starts_with(kServerPrefix) || std::find(kServerKeys.begin(), kServerKeys.end(), key) != kServerKeys.end()) {
    return SettingOwner::Server;
  }
  return SettingOwner::SettingsRoute;
}

std::vector<SettingEntry> list_settings(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::vector<SettingEntry> rows = list_setting_rows(storage, company_id);
  for (SettingEntry& row : rows) {
    if (is_secret_setting(row.key)) row.value.clear();
  }
  return rows;
}

std::string read_setting(const storage::SqliteStorage& storage, const std::string& company_id,
                         const std::string& key) {
  if (is_secret_setting(key)) return "";
  return storage::get_setting(storage, company_id, key, "");
}

void save_setting(const storage::SqliteStorage& storage, const std::string& company_id, const SettingEntry& row,
                  const std::filesystem::path& config_env) {
  if (row.key == kMasterKeySetting) throw core::DomainError::validation("error.settings.reserved_key");
  const bool browser_path = row.key == kBrowserPath;
  if (browser_path && row.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    throw core::DomainError::validation("error.settings.invalid_browser_path");
  }
  put_setting_row(storage, company_id, {row.key, stored_setting_value(storage, row.key, row.value), row.description});
  if (!browser_path) return;
  try {
    sync_config_env_entry(config_env, row.key, row.value);
  } catch (const std::exception& e) {
    log()->warn("Could not sync {} to config.env: {}", row.key, e.what());
  }
}

}  // namespace brevanto::settings
