/*
 * Computes a year's revenue, expenses and profit from the same account totals as the statements,
 * and adds a count of pending mailbox messages. Each profit-and-loss account's balance goes to one
 * side by its sign; the count comes from a query of its own.
 */
#include "reports/stats.h"

#include <exception>
#include <string_view>

#include "reports/statements.h"

namespace brevanto::reports {
namespace {

// Not bound to a year: pending messages count whatever fiscal year is asked for.
constexpr std::string_view kPendingMessages =
    "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND status = 'pending'";

}  // namespace

AdministrationStats administration_stats(const storage::SqliteStorage& storage, const std::string& company_id,
                                         std::int32_t fiscal_year) {
  AdministrationStats stats;
  stats.fiscal_year = fiscal_year;
  const auto totals = totals_by_account(storage, company_id, fiscal_year);
  for (const core::LedgerAccount& account : statement_accounts(storage, company_id, core::AccountType::ProfitLoss)) {
    const auto it = totals.find(account.id);
    // No totals means no posted lines, so there is nothing to add.
    if (it == totals.end()) continue;
    const core::Decimal balance = it->second.debit - it->second.credit;
    if (balance.is_negative()) stats.revenue += -balance;
    if (balance.is_positive()) stats.expenses += balance;
  }
  stats.profit = stats.revenue - stats.expenses;
  // The count is a hint beside the figures: a failure leaves it at 0 rather than failing them.
  try {
    stats.unbooked_transactions = storage::query_int(*storage.acquire(), kPendingMessages, company_id);
  } catch (const std::exception&) {
    stats.unbooked_transactions = 0;
  }
  return stats;
}

}  // namespace brevanto::reports
