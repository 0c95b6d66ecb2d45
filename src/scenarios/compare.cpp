/*
 * Adds up a company's ledger lines in memory to give its result, assets and liabilities, and
 * counts its bookings. One pooled connection serves the three queries in turn. Profit-and-loss
 * lines go straight into two running sums, while balance-sheet lines are first netted per account,
 * because only an account's final sign tells whether it is an asset or a liability.
 */
#include "scenarios/compare.h"

#include <map>

#include "core/money.h"

namespace brevanto::scenarios {
namespace {

constexpr std::string_view kProfitLossLines =
    "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount FROM transaction_lines tl "
    "JOIN ledger_accounts la ON tl.company_id = la.company_id AND tl.account_id = la.id "
    "WHERE tl.company_id = ?1 AND la.account_type = 'ProfitLoss'";

constexpr std::string_view kBalanceLines =
    "SELECT tl.account_id, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount FROM transaction_lines tl "
    "JOIN ledger_accounts la ON tl.company_id = la.company_id AND tl.account_id = la.id "
    "WHERE tl.company_id = ?1 AND la.account_type = 'Balance'";

constexpr std::string_view kTransactionCount = "SELECT COUNT(*) FROM transactions WHERE company_id = ?1";

core::Decimal amount_of(const storage::Row& row) {
  return core::parse_decimal_or_zero(row.opt_text("amount").value_or(""));
}

}  // namespace

CompareTotals company_totals(const storage::SqliteStorage& storage, const std::string& company_id,
                             const std::string& name) {
  CompareTotals totals;
  totals.company_id = company_id;
  totals.name = name;
  storage::PooledConnection conn = storage.acquire();

  core::Decimal credit;
  core::Decimal debit;
  storage::query(
      *conn, kProfitLossLines,
      [&](const storage::Row& row) {
        const std::optional<std::string> side = row.opt_text("debit_credit");
        // A side that is NULL or spelled otherwise enters neither sum; the balance loop below
        // subtracts such a line instead.
        if (side == "Credit") credit += amount_of(row);
        if (side == "Debit") debit += amount_of(row);
      },
      company_id);
  totals.net_result = credit - debit;

  std::map<std::string, core::Decimal> balances;
  storage::query(
      *conn, kBalanceLines,
      [&](const storage::Row& row) {
        // The first line of an account creates its entry, from which the later ones carry on.
        core::Decimal& balance = balances[row.opt_text("account_id").value_or("")];
        if (row.opt_text("debit_credit") == "Debit") {
          balance += amount_of(row);
        } else {
          balance -= amount_of(row);
        }
      },
      company_id);
  // Debits of 500 and credits of 700 on one account leave -200: liabilities grow by 200, assets by
  // nothing. An account that nets to zero adds to neither.
  for (const auto& [account, balance] : balances) {
    if (balance.is_positive()) totals.total_assets += balance;
    if (balance.is_negative()) totals.total_liabilities += balance.abs();
  }

  // Caught here so that the totals already summed are still returned.
  try {
    totals.transaction_count = storage::query_int(*conn, kTransactionCount, company_id);
  } catch (const std::exception&) {
    totals.transaction_count = 0;
  }
  return totals;
}

}  // namespace brevanto::scenarios
