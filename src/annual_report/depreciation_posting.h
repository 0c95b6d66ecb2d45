#pragma once
// The yearly depreciation entry: one memorial entry on 31 December that books a calendar
// year's depreciation of every asset of the company, once.
//
// A year counts as booked when the memo journal (setting memo_journal, "MEMO") holds an entry
// of that fiscal year whose description starts with "Afschrijving <year>" (LIKE: ASCII letters
// without regard to case), whoever made it. The lookup, the computation and the posting are
// one database transaction under the write lock, so two requests for the same company and
// year at the same time book it once: the second finds the entry of the first.

#include <cstdint>
#include <optional>
#include <string>

#include "annual_report/asset_model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::annual_report {

// Posted: per asset with depreciation in the year, in purchase-date then id order, a Debit on
// its expense account (else setting depreciation_expense_account, "44400") and a Credit on its
// accumulated-depreciation account (else depreciation_accumulated_account, "00400"), fiscal
// year `year`, period 12, through the journal's posting with its approval gate. AlreadyPosted
// or NoDepreciation book nothing. Throws, with nothing booked: Validation
// "error.depreciation.journal_missing|setting=memo_journal&journal_id=.." when the memo journal
// is missing, "error.depreciation.account_missing|setting=..&account_id=.." (with
// "&asset_id=.." for an asset's own account) for an account the company lacks and
// "error.depreciation.account_wrong_type|setting=..&account_id=..&expected=.." for an expense
// account that is no ProfitLoss or an accumulated account that is no Balance account; Validation
// "error.invalid_date|year=..&month=12&day=31" for a year outside the calendar, Validation
// "Invalid date: <text>" for a stored date that does not read, the posting's refusals
// (Validation, PeriodClosed), Storage, Internal beyond the range of exact decimals. maker, the
// user who posts, is recorded on the approval requests the booking opens.
DepreciationPosting post_year_depreciation(const storage::SqliteStorage& storage, const std::string& company_id,
                                           std::int32_t year, const std::optional<std::string>& maker = std::nullopt);

}  // namespace brevanto::annual_report
