#include "api/routes/reports/query.h"

#include <limits>

#include "core/clock.h"

namespace brevanto::api {

std::int32_t report_year(const ReportQuery& query) {
  if (query.fiscal_year) return *query.fiscal_year;
  const std::int64_t year = core::today_local().year();
  if (year < std::numeric_limits<std::int32_t>::min() || year > std::numeric_limits<std::int32_t>::max()) return 2025;
  return static_cast<std::int32_t>(year);
}

}  // namespace brevanto::api
