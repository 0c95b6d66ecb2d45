#pragma once
// Two fiscal years side by side, account by account: each year's debit and credit totals and
// balance (every period, opening entries included), the change of the balance, and that
// change in percent of the first year's balance.

#include <cstdint>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "core/types.h"
#include "storage/sqlite_storage.h"

namespace brevanto::reports {

struct ComparisonLine {
  std::string account_id;
  std::string description;
  core::AccountType account_type = core::AccountType::Balance;
  core::Decimal year1_debit;
  core::Decimal year1_credit;
  core::Decimal year1_balance;
  core::Decimal year2_debit;
  core::Decimal year2_credit;
  core::Decimal year2_balance;
  core::Decimal difference;  // year 2 balance minus year 1 balance
  std::string percentage_change;
};

struct ComparisonTotals {
  core::Decimal year1_debit;
  core::Decimal year1_credit;
  core::Decimal year2_debit;
  core::Decimal year2_credit;
};

struct Comparison {
  std::int32_t year1 = 0;
  std::int32_t year2 = 0;
  std::vector<ComparisonLine> lines;  // accounts with movement in either year, by id
  ComparisonTotals totals;
};

// The statement accounts (the first 10000 by id); an account without movement in both years
// is left out.
Comparison comparison_report(const storage::SqliteStorage& storage, const std::string& company_id,
                             std::int32_t year1, std::int32_t year2);

// difference * 100 / base with exactly one decimal, further digits cut off (not rounded); a
// negative quotient keeps its sign even when the digits shown are zero ("-0.0"); a zero base
// gives "0.0". Throws DecimalOverflow when the quotient does not fit.
std::string percentage_change_text(const core::Decimal& difference, const core::Decimal& base);

}  // namespace brevanto::reports
