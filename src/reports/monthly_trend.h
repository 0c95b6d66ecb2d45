#pragma once
// Revenue and expenses per period of a fiscal year: what is booked on profit-and-loss
// accounts whose number starts with "8" (revenue, credit positive) or "4" (expenses, debit
// positive), outside period 0 and opening journals, at base-currency amounts where stored.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "reports/series.h"
#include "storage/sqlite_storage.h"

namespace brevanto::reports {

struct MonthlyTrend {
  std::int32_t fiscal_year = 0;
  std::vector<std::string> labels;
  std::vector<TrendSeries> series;  // "Omzet" then "Kosten", as asked
};

// `kind` "revenue", "expense" or "both" (exactly); any other text gives no series.
MonthlyTrend monthly_trend(const storage::SqliteStorage& storage, const std::string& company_id,
                           std::int32_t fiscal_year, const std::string& kind);

// The twelve period sums of the prefix's profit-and-loss accounts; a line on the positive
// side adds, any other subtracts.
std::array<core::Decimal, 12> monthly_totals_by_prefix(const storage::SqliteStorage& storage,
                                                       const std::string& company_id, std::int32_t fiscal_year,
                                                       const std::string& prefix, bool credit_positive);

}  // namespace brevanto::reports
