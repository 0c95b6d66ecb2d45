#pragma once
// The SQL of the settings table that the settings routes use. Reads of single values go
// through storage::get_setting (and its cache); writes here go through the pool, whose
// connections tell that cache about every change.

#include <optional>
#include <string>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::settings {

struct SettingEntry {
  std::string key;
  std::string value;
  std::optional<std::string> description;

  friend bool operator==(const SettingEntry&, const SettingEntry&) = default;
};

// The rows of the company by key (byte order); for a company other than "default", merged
// with the rows of "default": a key of either, the company's value when it has the key,
// and its description unless that is null, else those of "default". Throws
// DomainError::storage.
std::vector<SettingEntry> list_setting_rows(const storage::SqliteStorage& storage, const std::string& company_id);

// Inserts or wholly replaces the row. Throws DomainError::storage (a company that does not
// exist: "company_id does not reference an existing company").
void put_setting_row(const storage::SqliteStorage& storage, const std::string& company_id, const SettingEntry& row);

}  // namespace brevanto::settings
