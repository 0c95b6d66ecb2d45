/*
 * Turns a year's debit and credit totals per account into a trial balance, a balance sheet and a
 * profit and loss. The public functions read the totals and the accounts, then hand both to the
 * `_of` functions, which do no reading and share for_each_balance for the walk over the accounts.
 * A balance is debit minus credit throughout, so on the last two statements its sign picks the
 * side, and credit balances are negated to show as positive amounts. year_statements feeds the
 * same builders from shared reads.
 */
#include "reports/statements.h"

#include <functional>

#include "core/error.h"

namespace brevanto::reports {
namespace {

using TotalsByAccount = std::unordered_map<std::string, ledger::AccountTotals>;

// Calls on_balance for each of the accounts of the type (all types when none), in their order,
// with the account and its balance in the year's totals.
void for_each_balance(const TotalsByAccount& totals, const std::vector<core::LedgerAccount>& accounts,
                      std::optional<core::AccountType> type,
                      const std::function<void(const core::LedgerAccount&, const core::AccountBalance&)>& on_balance) {
  for (const core::LedgerAccount& account : accounts) {
    // year_statements may pass accounts of all types for a statement of one type, so this check is
    // needed even though statement_accounts can filter.
    if (type && account.account_type != *type) continue;
    // An account without totals keeps zero on both sides and still reaches on_balance, which
    // decides whether it gets a line.
    core::AccountBalance balance{account.id, account.description, account.account_type, {}, {}, {}};
    if (auto it = totals.find(account.id); it != totals.end()) {
      balance.debit = it->second.debit;
      balance.credit = it->second.credit;
    }
    // The difference can leave the decimal range even where both totals fit, for instance when
    // they have opposite signs; the error then names the account.
    try {
      balance.balance = balance.debit - balance.credit;
    } catch (const core::DecimalOverflow&) {
      throw core::DomainError::internal("The totals of account '" + account.id +
                                        "' exceed the range of exact decimal numbers");
    }
    on_balance(account, balance);
  }
}

// The year is checked before from_ymd sees it, so a bad one fails with a message that carries the
// date asked for: for 1 January it ends in "&month=1&day=1".
core::Date fallback_date(std::int32_t fiscal_year, unsigned month, unsigned day) {
  if (!core::is_calendar_year(fiscal_year)) {
    throw core::DomainError::validation("error.invalid_date|year=" + std::to_string(fiscal_year) +
                                        "&month=" + std::to_string(month) + "&day=" + std::to_string(day));
  }
  return core::Date::from_ymd(fiscal_year, month, day);
}

}  // namespace

std::vector<core::LedgerAccount> statement_accounts(const storage::SqliteStorage& storage,
                                                    const std::string& company_id,
                                                    std::optional<core::AccountType> type) {
  ledger::AccountFilter filter;
  filter.account_type = type;
  // The limit is the page size, so a result that reaches it may be cut short; year_statements
  // relies on this to recognise a whole chart.
  core::ListParams page;
  page.page = 1;
  page.per_page = kStatementAccountLimit;
  return ledger::list_accounts(storage, company_id, filter, page).items;
}

std::unordered_map<std::string, ledger::AccountTotals> totals_by_account(const storage::SqliteStorage& storage,
                                                                         const std::string& company_id,
                                                                         std::int32_t fiscal_year) {
  std::unordered_map<std::string, ledger::AccountTotals> by_account;
  for (ledger::AccountTotals& t : ledger::year_totals(storage, company_id, fiscal_year)) {
    // The id is copied before the move, because `t` takes its own account_id along into the map's
    // value.
    std::string id = t.account_id;
    by_account.emplace(std::move(id), std::move(t));
  }
  return by_account;
}

namespace {

core::TrialBalance trial_balance_of(const std::string& company_id, core::Date date, const TotalsByAccount& totals,
                                    const std::vector<core::LedgerAccount>& accounts) {
  core::TrialBalance report;
  report.company_id = company_id;
  report.date = date;
  for_each_balance(totals, accounts, std::nullopt,
                   [&](const core::LedgerAccount&, const core::AccountBalance& b) {
                     // Tested on both sides, not on the balance: an account with 100 debit and 100
                     // credit keeps its line with balance 0, and the report's totals count both
                     // amounts.
                     if (b.debit.is_zero() && b.credit.is_zero()) return;
                     report.lines.push_back(
                         {b.account_id, b.description, b.account_type, b.debit, b.credit, b.balance});
                     report.total_debit += b.debit;
                     report.total_credit += b.credit;
                   });
  return report;
}

BalanceSheet balance_sheet_of(const std::string& company_id, core::Date date, const TotalsByAccount& totals,
                              const std::vector<core::LedgerAccount>& accounts) {
  BalanceSheet report;
  report.company_id = company_id;
  report.date = date;
  // Placed by the sign of the balance alone: the year's result has no line of its own, so
  // the totals differ by it until it is booked to equity.
  for_each_balance(totals, accounts, core::AccountType::Balance,
                   [&](const core::LedgerAccount&, const core::AccountBalance& b) {
                     // Debit 100 and credit 250 give -150, a liability of 150. A zero balance gets
                     // no line on either side.
                     if (b.balance.is_positive()) {
                       report.assets.push_back({b.account_id, b.description, b.balance});
                       report.total_assets += b.balance;
                     } else if (b.balance.is_negative()) {
                       report.liabilities.push_back({b.account_id, b.description, -b.balance});
                       report.total_liabilities += -b.balance;
                     }
                   });
  return report;
}

ProfitLoss profit_and_loss_of(const std::string& company_id, std::int32_t fiscal_year, std::optional<core::Date> from,
                              std::optional<core::Date> to, const TotalsByAccount& totals,
                              const std::vector<core::LedgerAccount>& accounts) {
  ProfitLoss report;
  report.company_id = company_id;
  // The year matters here only for a date that is absent: with `from` given and `to` not, a bad
  // year fails on 31 December.
  report.from_date = from ? *from : fallback_date(fiscal_year, 1, 1);
  report.to_date = to ? *to : fallback_date(fiscal_year, 12, 31);
  for_each_balance(totals, accounts, core::AccountType::ProfitLoss,
                   [&](const core::LedgerAccount& account, const core::AccountBalance& b) {
                     // Debit 20 and credit 520 give -500, so 500 of revenue; with a balance of 300
                     // on another account as expenses, the net result is 200. The side follows the
                     // sign alone, so the same account can be revenue in one year and an expense
                     // in the next.
                     if (b.balance.is_negative()) {
                       report.revenue.push_back({b.account_id, b.description, -b.balance, account.category});
                       report.total_revenue += -b.balance;
                     } else if (b.balance.is_positive()) {
                       report.expenses.push_back({b.account_id, b.description, b.balance, account.category});
                       report.total_expenses += b.balance;
                     }
                   });
  report.net_result = report.total_revenue - report.total_expenses;
  return report;
}

}  // namespace

core::TrialBalance trial_balance(const storage::SqliteStorage& storage, const std::string& company_id,
                                 std::int32_t fiscal_year, core::Date date) {
  const TotalsByAccount totals = totals_by_account(storage, company_id, fiscal_year);
  return trial_balance_of(company_id, date, totals, statement_accounts(storage, company_id, std::nullopt));
}

BalanceSheet balance_sheet(const storage::SqliteStorage& storage, const std::string& company_id,
                           std::int32_t fiscal_year, core::Date date) {
  const TotalsByAccount totals = totals_by_account(storage, company_id, fiscal_year);
  return balance_sheet_of(company_id, date, totals,
                          statement_accounts(storage, company_id, core::AccountType::Balance));
}

ProfitLoss profit_and_loss(const storage::SqliteStorage& storage, const std::string& company_id,
                           std::int32_t fiscal_year, std::optional<core::Date> from, std::optional<core::Date> to) {
  const TotalsByAccount totals = totals_by_account(storage, company_id, fiscal_year);
  return profit_and_loss_of(company_id, fiscal_year, from, to, totals,
                            statement_accounts(storage, company_id, core::AccountType::ProfitLoss));
}

YearStatements year_statements(const storage::SqliteStorage& storage, const std::string& company_id,
                               std::int32_t fiscal_year, core::Date date, std::optional<core::Date> from,
                               std::optional<core::Date> to) {
  // Read once and shared, so that the three statements rest on the same totals even when bookings
  // are posted meanwhile.
  const TotalsByAccount totals = totals_by_account(storage, company_id, fiscal_year);
  const std::vector<core::LedgerAccount> accounts = statement_accounts(storage, company_id, std::nullopt);
  // The first accounts of each type are among the first of all types when those are the whole chart.
  const bool whole_chart = accounts.size() < kStatementAccountLimit;
  // Below the limit the list already holds the whole chart and the builders skip the other types,
  // so 300 accounts are read once. At exactly 10000 the list may be cut off, and each type is then
  // read on its own, as balance_sheet and profit_and_loss do.
  const auto of_type = [&](core::AccountType type) {
    return whole_chart ? accounts : statement_accounts(storage, company_id, type);
  };
  YearStatements statements;
  statements.trial_balance = trial_balance_of(company_id, date, totals, accounts);
  statements.balance_sheet = balance_sheet_of(company_id, date, totals, of_type(core::AccountType::Balance));
  statements.profit_loss =
      profit_and_loss_of(company_id, fiscal_year, from, to, totals, of_type(core::AccountType::ProfitLoss));
  return statements;
}

}  // namespace brevanto::reports
