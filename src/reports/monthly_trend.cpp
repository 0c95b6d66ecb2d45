#include "reports/monthly_trend.h"

#include <string_view>

#include "core/money.h"

namespace brevanto::reports {
namespace {

// ?1 company, ?2 fiscal year, ?3 account LIKE pattern. A booking whose journal row is missing
// counts; one in an opening journal does not.
constexpr std::string_view kPeriodLinesOfPrefix =
    "SELECT tl.tx_period_number, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) FROM transaction_lines tl "
    "JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
    "JOIN ledger_accounts a ON a.company_id = tl.company_id AND a.id = tl.account_id "
    "LEFT JOIN journals j ON j.company_id = t.company_id AND j.id = t.journal_id "
    "WHERE tl.company_id = ?1 AND tl.tx_fiscal_year = ?2 AND tl.tx_is_posted = 1 "
    "AND tl.tx_period_number BETWEEN 1 AND 12 AND a.account_type = 'ProfitLoss' AND a.id LIKE ?3 "
    "AND (j.id IS NULL OR j.journal_type <> 'Opening')";

std::vector<core::Decimal> as_vector(const std::array<core::Decimal, 12>& sums) { return {sums.begin(), sums.end()}; }

}  // namespace

std::array<core::Decimal, 12> monthly_totals_by_prefix(const storage::SqliteStorage& storage,
                                                       const std::string& company_id, std::int32_t fiscal_year,
                                                       const std::string& prefix, bool credit_positive) {
  const std::string_view positive = credit_positive ? "Credit" : "Debit";
  std::array<core::Decimal, 12> sums;
  storage::query(
      *storage.acquire(), kPeriodLinesOfPrefix,
      [&](const storage::Row& row) {
        core::Decimal& sum = sums[static_cast<std::size_t>(row.integer_at(0) - 1)];
        const core::Decimal amount = core::parse_decimal_or_zero(row.view_at(2));
        if (row.view_at(1) == positive) {
          sum += amount;
        } else {
          sum -= amount;
        }
      },
      company_id, fiscal_year, prefix + "%");
  return sums;
}

MonthlyTrend monthly_trend(const storage::SqliteStorage& storage, const std::string& company_id,
                           std::int32_t fiscal_year, const std::string& kind) {
  MonthlyTrend trend;
  trend.fiscal_year = fiscal_year;
  trend.labels = month_labels();
  if (kind == "both" || kind == "revenue") {
    trend.series.push_back({"Omzet", as_vector(monthly_totals_by_prefix(storage, company_id, fiscal_year, "8", true))});
  }
  if (kind == "both" || kind == "expense") {
    trend.series.push_back(
        {"Kosten", as_vector(monthly_totals_by_prefix(storage, company_id, fiscal_year, "4", false))});
  }
  return trend;
}

}  // namespace brevanto::reports
