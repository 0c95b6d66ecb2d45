/*
 * Picks the year a report covers and narrows a date's year to 32 bits only after a range test, so
 * that it cannot wrap.
 */
#include "api/routes/reports/query.h"

#include <limits>

#include "core/clock.h"

namespace brevanto::api {

std::int32_t year_of(core::Date date) {
  const std::int64_t year = date.year();
  if (year < std::numeric_limits<std::int32_t>::min() || year > std::numeric_limits<std::int32_t>::max()) return 2025;
  return static_cast<std::int32_t>(year);
}

std::int32_t report_year(const ReportQuery& query) {
  return query.fiscal_year.value_or(year_of(core::today_local()));
}

}  // namespace brevanto::api
