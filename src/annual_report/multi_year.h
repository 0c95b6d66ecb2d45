#pragma once
// The sections of the report side by side over consecutive fiscal years: six parents of the
// report (all but the tax area), the non-calculated sections of each with one amount per year,
// and a total per parent and year. Only reads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "storage/sqlite_storage.h"

namespace brevanto::annual_report {

struct MultiYearSection {
  std::string label;
  std::vector<core::Decimal> values;  // one per year, oldest first
};

struct MultiYearParent {
  std::string parent;
  std::string label;
  std::vector<MultiYearSection> sections;
  std::vector<core::Decimal> totals_per_year;
};

struct MultiYearReport {
  std::vector<std::int64_t> fiscal_years;  // oldest first
  std::vector<MultiYearParent> parents;
};

// The years end at last_year (absent: the current UTC year) and number `years` clamped into
// 2..10 (absent: 5); they are counted in 64 bits, so the first may lie below the 32-bit range
// (such a year has no lines). A section's amount for a year is the net of its accounts'
// posted lines (debit minus credit, base-currency amount where a line has one), negated under
// the parents shown credit minus debit. Amounts are rounded half to even to two decimals,
// each total from its unrounded sum.
MultiYearReport multi_year_report(const storage::SqliteStorage& storage, const std::string& company_id,
                                  std::optional<std::int32_t> last_year, std::optional<std::int32_t> years);

}  // namespace brevanto::annual_report
