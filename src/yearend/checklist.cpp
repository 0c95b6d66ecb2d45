/*
 * Builds the year-end checklist and stores changes to its steps. A read gathers the stored
 * confirmations and the live figures once for the company and year, then copies the same figures
 * into every step. The checks that produce findings catch their own domain errors, so one that
 * fails leaves the others standing. An update works on a single stored row and runs no live
 * checks.
 */
#include "yearend/checklist.h"

#include <algorithm>
#include <utility>

#include "core/clock.h"
#include "core/error.h"
#include "core/money.h"
#include "ledger/account_settings.h"
#include "ledger/relation_accounts.h"
#include "storage/books_figures.h"
#include "vat/code_accounts.h"

namespace brevanto::yearend {

void require_step_key(std::string_view step_key) {
  if (std::find(CHECKLIST_STEP_KEYS.begin(), CHECKLIST_STEP_KEYS.end(), step_key) == CHECKLIST_STEP_KEYS.end()) {
    throw core::DomainError::validation("error.invalid_step_key");
  }
}

std::vector<journal::ReferenceFinding> setup_findings(const storage::SqliteStorage& storage,
                                                      storage::Connection& conn, const std::string& company_id) {
  std::vector<journal::SettingAccount> accounts;
  for (const ledger::AccountSetting& s : ledger::account_settings()) {
    // The close's own accounts are judged by closing_findings, and a step carries both lists, so
    // they would be named twice.
    if (s.key == "result_account" || s.key == "capital_account") continue;
    // An empty road_switch means that the setting hangs on no switch. Otherwise only the exact
    // value "true" keeps it in the check, with "false" as the fallback.
    const bool switched_off =
        !s.road_switch.empty() && ledger::setting_value(storage, company_id, s.road_switch, "false") != "true";
    if (switched_off) continue;
    std::string value = ledger::setting_value(storage, company_id, s.key, s.fallback);
    // An empty value is passed over only where the setting allows it; elsewhere it goes on to the
    // lookup like any other id.
    if (value.empty() && s.may_be_empty) continue;
    accounts.push_back({s.key, std::move(value), s.type});
  }
  // All accounts are looked up in one call without a journal; the loop below makes one call per
  // journal without accounts.
  std::vector<journal::ReferenceFinding> findings =
      journal::find_missing_references(conn, company_id, "settings", std::nullopt, accounts);
  for (const ledger::JournalSetting& s : ledger::journal_settings()) {
    // closing_findings checks the memo journal together with the close's accounts, and close_year
    // sees to the opening journal itself.
    if (s.key == "memo_journal" || s.key == "opening_journal") continue;
    const journal::SettingJournal journal{s.key, ledger::setting_value(storage, company_id, s.key, s.fallback)};
    for (journal::ReferenceFinding& f : journal::find_missing_references(conn, company_id, "settings", journal, {})) {
      findings.push_back(std::move(f));
    }
  }
  // At most one finding per side: a side without accounts is reported as such and not asked about
  // relations. An empty key means the side is in order.
  for (const ledger::RelationSide side : {ledger::RelationSide::Debtors, ledger::RelationSide::Creditors}) {
    const ledger::RelationAccounts found = ledger::relation_accounts(storage, company_id, side);
    std::string_view key;
    if (found.accounts.empty()) {
      key = ledger::missing_relation_accounts_key(side);
    } else if (ledger::hold_no_relations(storage, company_id, found)) {
      key = ledger::unrelated_accounts_key(side);
    }
    if (!key.empty()) findings.push_back({std::string(key), {{"setting", std::string(found.setting)}}});
  }
  for (const std::string& account : vat::accounts_to_pay_and_to_claim(storage, company_id)) {
    findings.push_back({"error.vat.pay_and_claim_on_one_account", {{"account_id", account}}});
  }
  return findings;
}

// The bookings of the year that do not balance: a walk over every line of the year, kept per
// books generation, so that the checklist shown again costs nothing until the books change.
std::vector<UnbalancedBooking> kept_unbalanced_bookings(const storage::SqliteStorage& storage,
                                                        storage::Connection& conn, const std::string& company_id,
                                                        std::int32_t year) {
  // Read before the walk: if the books change meanwhile, the list is kept under the older
  // generation and a later read with the new one does not take it.
  const std::uint64_t generation = storage::books_generation(storage);
  // The year stands before the company id, as in "unbalanced_bookings|2024|c1": it holds digits
  // only, so the parts cannot run into each other whatever the id contains.
  std::string key = "unbalanced_bookings|" + std::to_string(year) + "|" + company_id;
  if (auto kept = storage::kept_books_value<std::vector<UnbalancedBooking>>(storage, key, generation)) return *kept;
  // The list is cut at kMaxUnbalancedFindings and kept that way, so a full list may not name every
  // booking.
  std::vector<UnbalancedBooking> found = unbalanced_bookings(conn, company_id, year, kMaxUnbalancedFindings);
  storage::keep_books_value(storage, std::move(key), found, generation);
  return found;
}

std::vector<ChecklistStep> year_end_checklist(const storage::SqliteStorage& storage, const std::string& company_id,
                                              std::int32_t year) {
  storage::PooledConnection conn = storage.acquire();
  const std::map<std::string, StepRow> stored = checklist_rows(*conn, company_id, year);
  const LiveCounts counts = live_counts(*conn, company_id, year);
  const std::string drawings_account =
      storage::get_setting(storage, company_id, "private_drawings_account", "21000");
  std::vector<std::pair<std::string, std::string>> drawings;
  try {
    drawings = account_lines(*conn, company_id, year, drawings_account);
  } catch (const core::DomainError&) {
    drawings.clear();  // shown as an account without lines
  }
  // The balance shown is debit minus credit: debits of 1500 and credits of 200 give 1300, and an
  // account without lines gives zero.
  const auto [debit, credit] = core::sum_debit_credit(drawings);
  // Empty options leave the company's settings or their defaults, the same accounts that
  // close_year takes when its caller names none.
  const ClosingAccounts closing = closing_accounts(storage, company_id, {});
  // An empty list means checked with nothing found; no value means the check could not be made.
  // Keep the two apart.
  std::optional<std::vector<journal::ReferenceFinding>> findings;
  std::optional<std::vector<journal::ReferenceFinding>> setup;
  // Each check that cannot be made is shown without a verdict; the other stands.
  try {
    findings = closing_findings(*conn, company_id, closing);
  } catch (const core::DomainError&) {
    findings.reset();
  }
  try {
    setup = setup_findings(storage, *conn, company_id);
  } catch (const core::DomainError&) {
    setup.reset();
  }
  std::optional<std::vector<journal::ReferenceFinding>> unbalanced;
  try {
    // Filled with an empty list first, so that a year without unbalanced bookings counts as
    // checked. A failure below drops the list again.
    unbalanced.emplace();
    for (const UnbalancedBooking& b : kept_unbalanced_bookings(storage, *conn, company_id, year)) {
      unbalanced->push_back({"error.yearend.transaction_unbalanced",
                             {{"journal_id", b.journal_id},
                              {"transaction_id", std::to_string(b.transaction_id)},
                              {"date", b.date},
                              {"difference", b.difference.to_string()}}});
    }
  } catch (const core::DomainError&) {
    unbalanced.reset();
  }

  std::vector<ChecklistStep> steps;
  // The array fixes the order of the steps. Each step's key is a view into that constant, so it
  // outlives the returned list. A step never stored gets an empty StepRow.
  for (const std::string_view key : CHECKLIST_STEP_KEYS) {
    const auto found = stored.find(std::string(key));
    steps.push_back({key, found == stored.end() ? StepRow{} : found->second, counts, debit - credit, closing,
                     findings, setup, unbalanced});
  }
  return steps;
}

StepRow update_checklist_step(const storage::SqliteStorage& storage, const std::string& company_id,
                              std::int32_t year, const std::string& step_key, const ChecklistChange& change,
                              const std::optional<std::string>& user) {
  require_step_key(step_key);
  storage::PooledConnection conn = storage.acquire();
  // A step without a stored row starts from an empty one, so the first change creates it.
  StepRow row = checklist_row(*conn, company_id, year, step_key).value_or(StepRow{});
  if (change.marked_na) {
    row.marked_na = *change.marked_na;
    // Marking a step as not applicable withdraws its confirmation; taking the mark away does not
    // bring it back.
    if (row.marked_na) {
      row.completed_at.reset();
      row.completed_by.reset();
    }
  }
  // Runs after marked_na, so it wins when both are set to true: the block above clears the
  // confirmation, this one sets it anew and takes the mark off.
  if (change.completed) {
    if (*change.completed) {
      row.completed_at = core::format_sqlite_timestamp(core::now());
      row.completed_by = user;
      row.marked_na = false;  // done and not applicable exclude each other
    } else {
      // Withdrawing the confirmation leaves marked_na as it was.
      row.completed_at.reset();
      row.completed_by.reset();
    }
  }
  // An absent note keeps the stored one; an empty text replaces it.
  if (change.notes) row.notes = change.notes;
  save_checklist_row(*conn, company_id, year, step_key, row);
  // This change may have set another user, so the name is looked up for the row handed back.
  if (row.completed_by) row.completed_by_name = user_name(*conn, *row.completed_by);
  return row;
}

}  // namespace brevanto::yearend
