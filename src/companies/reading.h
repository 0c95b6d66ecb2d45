#pragma once
// The companies a caller sees: the list and the accountant's dashboard. Who sees what is the
// caller's Visibility, which the API judges (every company in single-user mode and for those
// who administer companies, none without a session user, else the user's linked companies or
// "default" alone).

#include <vector>

#include "companies/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::companies {

// The visible companies of list_company_rows, in its order.
std::vector<CompanySummary> list_companies(const storage::SqliteStorage& storage, const Visibility& visibility);

// The visible companies that are no scenario and not "system", by name, each with its
// bookings by review status, the minutes of time registered in the current local month and the
// days from today (local) to the next VAT return deadline. A few grouped queries whatever the
// number of companies; the minutes count 0 when their query fails.
Dashboard company_dashboard(const storage::SqliteStorage& storage, const Visibility& visibility);

}  // namespace brevanto::companies
