#pragma once
// The margin-scheme side of a bulk change: the goods a recomputation looks at, and the
// recomputation of the monthly totals of every month in which goods were bought or sold. Of
// the filter only date_from, date_to and fiscal_year count. Both run on the caller's
// connection.

#include <cstdint>
#include <string>

#include "bulk_edit/model.h"
#include "storage/sqlite.h"

namespace brevanto::bulk_edit {

// The goods bought or sold within the filter's bounds (each bound met by either date).
std::int64_t count_margin_goods(storage::Connection& conn, const std::string& company_id, const BulkFilter& filter);

// Rewrites the totals row of every month within the bounds that holds a sale date or a
// purchase date of a good: the purchases of the month (whatever became of the goods), the
// sales, their margin and the VAT contained in a positive margin (21/121 of it, unrounded).
// Returns the number of months found. A month whose prices cannot be read or whose row cannot
// be written throws DomainError::storage naming the month ("margin totals of 2024-03: ..."),
// so no month passes for recomputed when it was not.
std::int64_t recompute_margin_months(storage::Connection& conn, const std::string& company_id,
                                     const BulkFilter& filter);

}  // namespace brevanto::bulk_edit
