#pragma once
// The records of the budgets: a budget cell, the variance of one year per account and month,
// and the accounts whose year-to-date spending reached the alert threshold.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/decimal.h"

namespace brevanto::budgets {

// One row of `budgets` as the list shows it; the amount is the stored text, in cents.
struct BudgetCell {
  std::string account_id;
  std::int64_t month = 0;
  core::Decimal amount;  // a stored text that is no amount reads as 0 (core/money.h)
  std::optional<std::string> note;
};

struct VarianceMonth {
  core::Decimal budget;
  core::Decimal actual;  // signed: revenue accounts ("8...") count credit as positive
};

struct VarianceItem {
  std::string account_id;
  std::string description;  // "" for an id outside the chart of accounts
  std::array<VarianceMonth, 12> months{};  // months 1 to 12
};

struct BudgetVariance {
  std::int32_t year = 0;
  std::vector<VarianceItem> items;  // by account id, byte by byte
};

struct BudgetOverrun {
  std::string account_id;
  std::string description;
  core::Decimal budget;  // year to date, at most 2 decimals
  core::Decimal actual;  // year to date, at most 2 decimals
  core::Decimal pct;     // actual * 100 / budget, at most 1 decimal
};

struct CopyResult {
  std::size_t source_count = 0;
  std::size_t copied = 0;
  core::Decimal multiplier;
};

}  // namespace brevanto::budgets
