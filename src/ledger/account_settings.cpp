/*
 * Keeps two constant tables of setting keys with their fallback values, and reads or repoints such
 * a setting for a company. The tables are handed out as spans over static storage, so a caller may
 * keep them. settle_setting weighs the company's own row first, then the value in force, and
 * writes through the caller's connection only when neither is to be kept.
 */
#include "ledger/account_settings.h"

#include "storage/own_setting.h"

namespace brevanto::ledger {
namespace {

using core::AccountType;
using core::JournalType;

// The {} in the suspense_account row is an empty road_switch, needed to reach may_be_empty behind
// it. Fallbacks may repeat, as 15030 does; the key tells the rows apart.
constexpr AccountSetting kAccountSettings[] = {
    {"result_account", "99998", std::nullopt},
    {"capital_account", "99997", AccountType::Balance},
    {"private_drawings_account", "21000", AccountType::Balance},
    {"suspense_account", "12000", AccountType::Balance, {}, true},
    {"default_debit_account", "47990", AccountType::ProfitLoss},
    {"default_vat_input_account", "15030", AccountType::Balance},
    {"default_creditor_account", "16000", AccountType::Balance},
    {"margin_stock_account", "30000", AccountType::Balance, "margin_scheme_enabled"},
    {"margin_purchase_account", "30100", AccountType::ProfitLoss, "margin_scheme_enabled"},
    {"margin_sales_account", "80000", AccountType::ProfitLoss, "margin_scheme_enabled"},
    {"margin_vat_account", "15030", AccountType::Balance, "margin_scheme_enabled"},
    {"depreciation_expense_account", "44400", AccountType::ProfitLoss},
    {"depreciation_accumulated_account", "00400", AccountType::Balance},
};

constexpr JournalSetting kJournalSettings[] = {
    {"memo_journal", "MEMO", JournalType::Memorial},
    {"opening_journal", "BEGIN", JournalType::Opening},
    {"purchase_journal", "INK", JournalType::Purchase},
    {"sales_journal", "VERKAE", JournalType::Sales},
};

}  // namespace

std::string_view account_setting_fallback(std::string_view key) {
  for (const AccountSetting& s : kAccountSettings) {
    if (s.key == key) return s.fallback;
  }
  return {};
}

std::span<const AccountSetting> account_settings() { return kAccountSettings; }
std::span<const JournalSetting> journal_settings() { return kJournalSettings; }

std::string setting_value(const storage::SqliteStorage& storage, const std::string& company_id,
                          std::string_view key, std::string_view fallback) {
  return storage::get_setting(storage, company_id, std::string(key), std::string(fallback));
}

void settle_setting(const storage::SqliteStorage& storage, storage::Connection& conn, const std::string& company_id,
                    std::string_view key, std::string_view fallback, const std::string& value,
                    const std::function<bool(const std::string&)>& has) {
  const std::string name(key);
  const std::optional<std::string> own = storage::get_own_setting(storage, company_id, name);
  // An own row that differs from the fallback ends the work before has is asked, so it stays even
  // if has would refuse it.
  if (own && *own != fallback) return;
  const std::string in_force = own ? *own : setting_value(storage, company_id, key, fallback);
  // With fallback 16000 and value 16100, an own row of 16000 is overwritten without asking has; an
  // inherited 16500 stays if has accepts it and gives way if not.
  if (in_force == value || (in_force != fallback && has(in_force))) return;
  storage::set_setting(conn, company_id, name, value);
}

}  // namespace brevanto::ledger
