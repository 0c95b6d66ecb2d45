#pragma once
// The company's settings that name an account or a journal for a road that books or proposes
// (the year close, the bank, the received-invoice draft, the margin scheme, depreciation, the
// journals of sales, purchases, memorials and openings), with the value the roads take while
// no row names one. Applying a chart and importing an audit file point them at the company's
// own accounts (settle_setting); the year-end checklist names those that point at nothing.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/types.h"
#include "storage/sqlite_storage.h"

namespace brevanto::ledger {

struct AccountSetting {
  std::string_view key;
  std::string_view fallback;
  std::optional<core::AccountType> type;  // what the road needs; none: either
  // A setting that must read "true" for the road to be taken; empty: always taken.
  std::string_view road_switch = {};
  // The road also goes without an account (an empty value names none).
  bool may_be_empty = false;
};

struct JournalSetting {
  std::string_view key;
  std::string_view fallback;
  core::JournalType type;
};

std::span<const AccountSetting> account_settings();
// The value the road of the table's account setting takes while no row names one; empty for a
// key outside the table.
std::string_view account_setting_fallback(std::string_view key);
std::span<const JournalSetting> journal_settings();

// The value in force of the table's setting: the company's, else the installation's, else
// the fallback.
std::string setting_value(const storage::SqliteStorage& storage, const std::string& company_id,
                          std::string_view key, std::string_view fallback);

// Points the setting at value on conn (the caller's transaction), unless the company set it
// itself or the value in force is an installation-wide choice that fits this company (has: it
// names only what the company has). The company "default" holds the built-in defaults as rows
// of its own, so a row that holds the fallback is no choice. Setting it again changes nothing.
void settle_setting(const storage::SqliteStorage& storage, storage::Connection& conn, const std::string& company_id,
                    std::string_view key, std::string_view fallback, const std::string& value,
                    const std::function<bool(const std::string&)>& has);

}  // namespace brevanto::ledger
