#pragma once
// The concrete columns of a report: label and date condition of every summed column, the
// computed variance columns, and the two dates that bound the whole selection. Pure
// computation on the definition and the UTC clock.

#include <cstddef>
#include <string>
#include <vector>

#include "custom_reports/definition.h"

namespace brevanto::custom_reports {

enum class ColumnKind { Sum, Difference, Percent };

struct ReportColumn {
  std::string label;
  ColumnKind kind = ColumnKind::Sum;
  // Sum: an SQL condition on t.date made only of fixed pieces and digits.
  std::string condition;
  // Difference and Percent: positions in the same column list.
  std::size_t current = 0;
  std::size_t previous = 0;
  // Sum: the same condition as the months it takes ("%Y-%m", a date without its day), both
  // included and compared as text, since every column takes whole months; every date when
  // all_dates is set.
  bool all_dates = false;
  std::string first_month;
  std::string last_month;
};

struct DateBounds {
  std::string from;
  std::string to;
};

DateBounds report_date_bounds(const ReportConfig& config);
std::vector<ReportColumn> report_columns(const ColumnSpec& column_spec, const std::string& from, const std::string& to);
// "jan" .. "dec" for 1 to 12, "??" otherwise.
std::string month_abbreviation(int month);

}  // namespace brevanto::custom_reports
