#pragma once
// The year close: the year's profit-and-loss result to equity (a memorial entry on 31
// December, or the next year's opening), every period of the year closed (period 0 and
// periods the year lacked are made first, so that the closed year refuses bookings on every
// road), the next year's twelve periods, and the next year's opening entry from the
// balance-sheet balances.
//
// The result account holds the current year's result only, and the opening entry carries
// every balance-sheet account but the result account, which opens each year at zero (anything
// it holds goes to the equity account). A profit-and-loss result account gets the result
// entry, which books the result from it to the equity account. A result account on the
// balance sheet gets none: the closed year's balance sheet stays as it was, and the opening
// entry puts the year's result on the equity account. Either way the next year opens with the
// earlier equity plus the result.
//
// A close may run again: the result entry (memo journal, fiscal year y, description starting
// "Year-end closing <y>") and the opening entry (opening journal, fiscal year y + 1,
// "Opening balance <y + 1>") of an earlier run, or made by hand, are found and reused, never
// booked twice. Everything from the account check to the audit row is one database
// transaction under the write lock, so two closes of one company and year run one after the
// other, a failure leaves nothing written, and a stored close always has its audit row.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "journal/references.h"
#include "storage/sqlite_storage.h"

namespace brevanto::yearend {

struct CloseYearOptions {
  std::optional<std::string> result_account_id;   // else setting result_account, "99998"
  std::optional<std::string> capital_account_id;  // else setting capital_account, "99997"
  bool skip_opening_balance = false;
};

struct YearClose {
  bool reused_memo = false;
  bool reused_opening = false;
  core::Decimal net_result;  // credits minus debits of the year's profit-and-loss lines
  std::optional<std::int64_t> result_booking_id;  // none when no result entry was booked or found
  bool opening_balance_generated = false;

  bool rerun() const { return reused_memo || reused_opening; }
};

// What the close books onto: the result and equity accounts (from the query, else the
// settings result_account "99998" and capital_account "99997"), named after where they came
// from, and the journals (memo_journal "MEMO", opening_journal "BEGIN").
struct ClosingAccounts {
  std::string result_account;
  std::string capital_account;
  std::string_view result_source = "result_account";    // "result_account_id" when the query named it
  std::string_view capital_source = "capital_account";  // "capital_account_id" likewise
  std::string memo_journal;
  std::string opening_journal;
};
ClosingAccounts closing_accounts(const storage::SqliteStorage& storage, const std::string& company_id,
                                 const CloseYearOptions& options);

// Why the close could not book: the memo journal or one of the two accounts missing, or an
// equity account that is no balance account ("error.yearend.journal_missing",
// "error.yearend.account_missing", "error.yearend.account_wrong_type", each naming the setting).
// The opening journal is made by the close when it is missing.
std::vector<journal::ReferenceFinding> closing_findings(storage::Connection& conn, const std::string& company_id,
                                                        const ClosingAccounts& accounts);

// Closes year `year` of the company and writes its audit row ("year_close", or
// "year_close_rerun" when an earlier entry was reused). Throws, with nothing written: the
// first of closing_findings as Validation (for example
// "error.yearend.account_missing|setting=result_account&account_id=99998"); Validation
// "error.invalid_date|year=..&month=..&day=.." for a closing or opening date the calendar
// cannot hold (years beyond four digits included); NotBalanced when the opening entry's
// debits and credits differ (lines on accounts outside the chart); PeriodClosed (year + 1,
// period 0) when an opening entry would go into a next year that is closed already; Storage.
YearClose close_year(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year,
                     const CloseYearOptions& options);

}  // namespace brevanto::yearend
