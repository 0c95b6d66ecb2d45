#pragma once
// The annual accounts: the statements and the open items of a fiscal year in one record,
// each exactly as its own report gives it.

#include <cstdint>
#include <optional>
#include <string>

#include "core/date.h"
#include "core/types.h"
#include "reports/open_items.h"
#include "reports/statements.h"
#include "storage/sqlite_storage.h"

namespace brevanto::reports {

struct AnnualAccounts {
  std::string company_id;
  std::string company_name;  // the company's id when it has no row
  std::int32_t fiscal_year = 0;
  std::string generated_at;  // RFC 3339 local time
  core::TrialBalance trial_balance;
  BalanceSheet balance_sheet;
  ProfitLoss profit_loss;
  OpenItemsReport debtors;
  OpenItemsReport creditors;
};

// `date` is the date shown on the trial balance and the balance sheet; `from` and `to` fill
// the heading of the profit and loss (see profit_and_loss). The reports are made in the
// order of the record, and the first that fails ends it with its error.
AnnualAccounts annual_accounts(const storage::SqliteStorage& storage, const std::string& company_id,
                               std::int32_t fiscal_year, core::Date date, std::optional<core::Date> from,
                               std::optional<core::Date> to);

}  // namespace brevanto::reports
