/*
 * Looks up each statement account in both years' totals and derives its balances, change and
 * percentage. The account list drives the loop, so it sets the line order and totals of accounts
 * outside it are dropped. Report totals add up the kept lines only.
 */
#include "reports/comparison.h"

#include "reports/statements.h"

namespace brevanto::reports {

std::string percentage_change_text(const core::Decimal& difference, const core::Decimal& base) {
  if (base.is_zero()) return "0.0";
  // The base keeps its sign: a balance going from -200 to -150 differs by 50 and gives "-25.0".
  const core::Decimal quotient = difference * core::Decimal(100) / base;
  const std::string text = quotient.trunc_dp(1).with_scale(1).to_string();
  // Cutting digits can lose the sign: -1 on a base of 3000 is -0.033, cut to zero, so the minus is
  // put back.
  return quotient.is_negative() && text.front() != '-' ? "-" + text : text;
}

Comparison comparison_report(const storage::SqliteStorage& storage, const std::string& company_id,
                             std::int32_t year1, std::int32_t year2) {
  Comparison report;
  report.year1 = year1;
  report.year2 = year2;
  const auto totals1 = totals_by_account(storage, company_id, year1);
  const auto totals2 = totals_by_account(storage, company_id, year2);
  for (const core::LedgerAccount& account : statement_accounts(storage, company_id, std::nullopt)) {
    const auto t1 = totals1.find(account.id);
    const auto t2 = totals2.find(account.id);
    if (t1 == totals1.end() && t2 == totals2.end()) continue;
    ComparisonLine line;
    line.account_id = account.id;
    line.description = account.description;
    line.account_type = account.account_type;
    if (t1 != totals1.end()) {
      line.year1_debit = t1->second.debit;
      line.year1_credit = t1->second.credit;
    }
    if (t2 != totals2.end()) {
      line.year2_debit = t2->second.debit;
      line.year2_credit = t2->second.credit;
    }
    // Tests the four amounts, not the balances: an account with debit 50 and credit 50 stays in
    // although its balance is zero.
    if (line.year1_debit.is_zero() && line.year1_credit.is_zero() && line.year2_debit.is_zero() &&
        line.year2_credit.is_zero()) {
      continue;
    }
    line.year1_balance = line.year1_debit - line.year1_credit;
    line.year2_balance = line.year2_debit - line.year2_credit;
    line.difference = line.year2_balance - line.year1_balance;
    line.percentage_change = percentage_change_text(line.difference, line.year1_balance);
    report.totals.year1_debit += line.year1_debit;
    report.totals.year1_credit += line.year1_credit;
    report.totals.year2_debit += line.year2_debit;
    report.totals.year2_credit += line.year2_credit;
    report.lines.push_back(std::move(line));
  }
  return report;
}

}  // namespace brevanto::reports
