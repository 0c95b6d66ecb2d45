#pragma once
// What a booking names must exist: its journal and the ledger account of every line. A line on
// an account outside the chart would stay in the journal but drop out of every report (they
// all join the chart), so money would vanish from the books without a trace.
//
// The posting (service.h) refuses such a booking for every road that books. A booking that
// the system makes itself from settings (the year close, depreciation, revaluation, ...) asks
// first with the settings its accounts and journal came from, so that its refusal names the
// setting to put right:
//
//   const SettingAccount needed[] = {{"result_account", result, std::nullopt},
//                                    {"capital_account", capital, core::AccountType::Balance}};
//   require_references(conn, company_id, "yearend", SettingJournal{"memo_journal", memo}, needed);
//   // Validation "error.yearend.account_missing|setting=result_account&account_id=99998"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/types.h"
#include "storage/sqlite_storage.h"

namespace brevanto::journal {

// Refuses tx unless the company has its journal and every line's account: Validation
// "error.booking.journal_missing|journal_id=<id>" (with accounts=<a>,<b> when accounts are
// missing too), else "error.booking.account_missing|accounts=<a>,<b>" naming each missing
// account once, in line order. Reads on conn (the caller's transaction when it holds one).
void require_booking_references(storage::Connection& conn, const core::Transaction& tx);

// An account a system booking takes from a setting (or a request member, named the same way).
struct SettingAccount {
  std::string_view setting;
  std::string account_id;
  std::optional<core::AccountType> type;  // the type the booking needs; any when none
  // The record the setting belongs to, when it is a record's own (for example {"asset_id",
  // "A1"} for an asset's expense account): named in the refusal after the account.
  std::optional<std::pair<std::string, std::string>> owner = std::nullopt;
};

struct SettingJournal {
  std::string_view setting;
  std::string journal_id;
};

// One thing a system booking cannot book onto: key "error.<area>.journal_missing" {setting,
// journal_id}, "error.<area>.account_missing" {setting, account_id} or
// "error.<area>.account_wrong_type" {setting, account_id, expected}; an account's owner follows
// as a last parameter.
struct ReferenceFinding {
  std::string key;
  std::vector<std::pair<std::string, std::string>> params;  // in this order

  // The Validation text: the key, "|" and the parameters joined by "&".
  std::string text() const;
};

// Every finding, the journal first, then the accounts in the given order.
std::vector<ReferenceFinding> find_missing_references(storage::Connection& conn, const std::string& company_id,
                                                      std::string_view area,
                                                      const std::optional<SettingJournal>& journal,
                                                      std::span<const SettingAccount> accounts);

// Throws the first finding as Validation; nothing when there is none.
void require_references(storage::Connection& conn, const std::string& company_id, std::string_view area,
                        const std::optional<SettingJournal>& journal, std::span<const SettingAccount> accounts);

}  // namespace brevanto::journal
