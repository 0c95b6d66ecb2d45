#pragma once
// The year-end status: per fiscal year with transactions, its open and closed periods and
// its profit-and-loss result.

#include <cstdint>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "storage/sqlite_storage.h"

namespace brevanto::yearend {

struct YearStatus {
  std::int32_t year = 0;
  std::int64_t open_periods = 0;
  std::int64_t closed_periods = 0;
  // The one rule that also refuses its bookings (companies/fiscal_year.h): its twelve monthly
  // periods closed and none of its periods open.
  bool is_closed = false;
  core::Decimal net_result;  // credits minus debits on ProfitLoss accounts, posted lines only
};

// Every fiscal year of the company's transactions (posted or not), ascending. Throws Storage;
// never a partial list.
std::vector<YearStatus> year_end_status(const storage::SqliteStorage& storage, const std::string& company_id);

}  // namespace brevanto::yearend
