#pragma once
// The margin report: the goods sold in a year or one quarter of it, each taxed by itself, with
// their totals and the number of goods in stock now.

#include "margin/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::margin {

// quarter 1, 2 or 3 covers its three months; any other value the fourth quarter (labelled as
// sent: "Q7 2024"); none the whole year ("2024"). Validation "error.invalid_date|year=..&month=
// ..&day=.." for a year the calendar cannot hold; Internal when a total leaves the range of
// exact decimals. Stored prices that do not read count 0, a loss adds no VAT.
MarginReport margin_report(const storage::SqliteStorage& storage, const std::string& company_id,
                           const MarginReportQuery& query);

}  // namespace brevanto::margin
