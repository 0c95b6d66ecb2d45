#pragma once
// The monthly margin totals: per company and calendar month (whatever month the fiscal year
// starts in), the purchase prices of the goods bought in the month, whatever became of them,
// against the sale prices of the goods sold in it. The year's margin is taxed as a whole: a
// month's negative margin is carried into the following months of the year and set off against
// their margins, so once every good of the year is sold, the months' VAT is the VAT of the
// year's margin.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "margin/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::margin {

// Rewrites the rows of the month and of the later months of its year, which its margin carries
// into, from the goods as they are now (inside db when given, in a savepoint of its own). Never
// fails: a month that is no calendar month changes nothing, and a failure leaves the rows as
// they were.
void recompute_margin_period_totals(const storage::SqliteStorage& storage, const std::string& company_id,
                                    std::int32_t year, std::uint8_t month,
                                    storage::DbTransaction* db = nullptr) noexcept;

// Rewrites the twelve rows of the year, then answers the stored rows of the year by month.
std::vector<PeriodTotal> margin_period_totals(const storage::SqliteStorage& storage, const std::string& company_id,
                                              std::int32_t year);

}  // namespace brevanto::margin
