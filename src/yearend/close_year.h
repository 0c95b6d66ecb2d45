#pragma once
// The year close: the year's profit-and-loss result to equity (a memorial entry on 31
// December), every period of the year closed, the next year's twelve periods, and the next
// year's opening entry from the balance-sheet balances.
//
// A close may run again: the result entry (memo journal, fiscal year y, description starting
// "Year-end closing <y>") and the opening entry (opening journal, fiscal year y + 1,
// "Opening balance <y + 1>") of an earlier run, or made by hand, are found and reused, never
// booked twice. Everything from those lookups to the opening entry is one database
// transaction under the write lock, so two closes of one company and year run one after the
// other, and a failure leaves nothing written.

#include <cstdint>
#include <optional>
#include <string>

#include "core/decimal.h"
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
  std::int64_t result_booking_id = 0;
  bool opening_balance_generated = false;

  bool rerun() const { return reused_memo || reused_opening; }
};

// Closes year `year` of the company and writes its audit row ("year_close", or
// "year_close_rerun" when an earlier entry was reused). Throws, with nothing written:
// Validation "error.invalid_date|year=..&month=..&day=.." for a closing or opening date the
// calendar cannot hold (years beyond four digits included), NotBalanced when the opening
// entry's debits and credits differ (a result account that is no profit-and-loss account,
// lines on accounts outside the chart), Storage.
YearClose close_year(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year,
                     const CloseYearOptions& options);

}  // namespace brevanto::yearend
