#pragma once
// The three basic statements of a company's fiscal year: trial balance, balance sheet and
// profit and loss. Each takes the company's first 10000 ledger accounts in id order and
// asks the ledger for each account's balance over the whole fiscal year (every period,
// opening entries included, posted bookings only, base-currency amounts where stored);
// they differ only in which accounts they take and where a balance goes.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "core/types.h"
#include "ledger/store.h"
#include "storage/sqlite_storage.h"

namespace brevanto::reports {

struct BalanceSheetLine {
  std::string account_id;
  std::string description;
  core::Decimal amount;  // always above zero
};

struct BalanceSheet {
  std::string company_id;
  core::Date date;
  std::vector<BalanceSheetLine> assets;       // debit balances
  std::vector<BalanceSheetLine> liabilities;  // credit balances, as positive amounts
  core::Decimal total_assets;
  core::Decimal total_liabilities;
};

struct ProfitLossLine {
  std::string account_id;
  std::string description;
  core::Decimal amount;  // always above zero
  std::optional<std::string> category;
};

struct ProfitLoss {
  std::string company_id;
  core::Date from_date;
  core::Date to_date;
  std::vector<ProfitLossLine> revenue;   // credit balances, as positive amounts
  std::vector<ProfitLossLine> expenses;  // debit balances
  core::Decimal total_revenue;
  core::Decimal total_expenses;
  core::Decimal net_result;  // revenue minus expenses
};

// The most accounts a statement takes.
inline constexpr std::uint32_t kStatementAccountLimit = 10000;

// The accounts a report over the whole chart takes: the first kStatementAccountLimit of the
// type (all types when none), in id order.
std::vector<core::LedgerAccount> statement_accounts(const storage::SqliteStorage& storage,
                                                    const std::string& company_id,
                                                    std::optional<core::AccountType> type);
// Each account's posted debit and credit totals of the fiscal year (every period, opening
// entries included), by account id, from one read of the year's lines; an account without
// lines is missing.
std::unordered_map<std::string, ledger::AccountTotals> totals_by_account(const storage::SqliteStorage& storage,
                                                                         const std::string& company_id,
                                                                         std::int32_t fiscal_year);

// `date` is only the date shown on the statement.
core::TrialBalance trial_balance(const storage::SqliteStorage& storage, const std::string& company_id,
                                 std::int32_t fiscal_year, core::Date date);
BalanceSheet balance_sheet(const storage::SqliteStorage& storage, const std::string& company_id,
                           std::int32_t fiscal_year, core::Date date);
// `from` and `to` only fill the heading's dates; absent, they are 1 January and 31 December of
// the fiscal year. A year outside the calendar's range fails with Validation
// "error.invalid_date|year=...&month=...&day=..." for the first date that cannot be formed.
ProfitLoss profit_and_loss(const storage::SqliteStorage& storage, const std::string& company_id,
                           std::int32_t fiscal_year, std::optional<core::Date> from, std::optional<core::Date> to);

// The three statements of one year, each as its function above gives it (`date` on the first
// two, `from` and `to` on the profit and loss, which fails likewise), from one read of the
// year's totals and of the accounts.
struct YearStatements {
  core::TrialBalance trial_balance;
  BalanceSheet balance_sheet;
  ProfitLoss profit_loss;
};
YearStatements year_statements(const storage::SqliteStorage& storage, const std::string& company_id,
                               std::int32_t fiscal_year, core::Date date, std::optional<core::Date> from,
                               std::optional<core::Date> to);

}  // namespace brevanto::reports
