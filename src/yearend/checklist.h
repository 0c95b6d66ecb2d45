#pragma once
// The year-end checklist: ten fixed steps per company and fiscal year, each with a stored
// human confirmation (done with time and user, or not applicable, and a note) and, for seven
// of them, a live check computed from the administration at every read. The last step shows
// before the close what would refuse it: the accounts and journal it books onto; and, all at
// once, what the year's other roads would refuse: every setting that names an account or
// journal the company lacks.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "storage/sqlite_storage.h"
#include "yearend/close_year.h"
#include "yearend/store.h"

namespace brevanto::yearend {

inline constexpr std::array<std::string_view, 10> CHECKLIST_STEP_KEYS = {
    "bank_imported", "invoices_booked", "inventory", "private_drawings", "depreciation",
    "prepayments", "vat_returns_filed", "annual_report_approved", "periods_closed", "year_close_accounts"};

// The figures of a step's live check; which members a step shows is the wire's concern.
struct ChecklistStep {
  std::string_view key;
  StepRow stored;
  LiveCounts counts;
  core::Decimal private_drawings_balance;
  // The close's accounts and what it would refuse; no findings when they cannot be read.
  ClosingAccounts closing;
  std::optional<std::vector<journal::ReferenceFinding>> closing_findings;
  std::optional<std::vector<journal::ReferenceFinding>> setup_findings;  // setup_findings() below
  // The year's bookings that do not balance (an audit file's, booked as the other program held
  // them), which would leave the next year's opening unbalanced: each
  // "error.yearend.transaction_unbalanced" {journal_id, transaction_id, date, difference}.
  std::optional<std::vector<journal::ReferenceFinding>> unbalanced;
};

// The findings named at most in a checklist's list of unbalanced bookings.
inline constexpr std::size_t kMaxUnbalancedFindings = 1000;

// The settings of ledger/account_settings.h, but the close's own, that name an account or a
// journal the company lacks, or an account of the wrong type ("error.settings.account_missing"
// {setting, account_id}, "error.settings.account_wrong_type" {setting, account_id, expected},
// "error.settings.journal_missing" {setting, journal_id}), then a side of relations without
// accounts ("error.ledger.no_debtor_accounts" {setting}, or the creditors') or with accounts
// that hold no relations while the company books invoices with relations
// ("error.ledger.debtor_accounts_without_relations" {setting}, or the creditors'), then each
// account that holds VAT to pay and VAT to claim together, which the return needs apart
// ("error.vat.pay_and_claim_on_one_account" {account_id}). A road that is
// switched off (the margin scheme) is not looked at, nor an empty value where its road goes
// without an account, nor the opening journal, which the roads make when it is missing.
std::vector<journal::ReferenceFinding> setup_findings(const storage::SqliteStorage& storage,
                                                      storage::Connection& conn, const std::string& company_id);

// The ten steps in their fixed order. Throws Storage when the stored confirmations cannot be
// read; a failing live check counts as an empty table.
std::vector<ChecklistStep> year_end_checklist(const storage::SqliteStorage& storage, const std::string& company_id,
                                              std::int32_t year);

struct ChecklistChange {
  std::optional<bool> completed;
  std::optional<bool> marked_na;
  std::optional<std::string> notes;
};

// Merges the change into the stored step (marked_na first, then completed, then notes; a
// step is never both done and not applicable) and stores it; confirmed by `user` (none for a
// caller known only by an API key) at the clock's current time. Throws Validation
// "error.invalid_step_key" for a key outside the list, before anything is read; Storage.
StepRow update_checklist_step(const storage::SqliteStorage& storage, const std::string& company_id,
                              std::int32_t year, const std::string& step_key, const ChecklistChange& change,
                              const std::optional<std::string>& user);

// Throws Validation "error.invalid_step_key" for a key outside the list.
void require_step_key(std::string_view step_key);

}  // namespace brevanto::yearend
