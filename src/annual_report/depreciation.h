#pragma once
// Straight-line depreciation by whole calendar months, the one depreciation rule of the
// system: the schedule of a year, the yearly posting and the annual report compute with it.
//
//   const DepreciationResult r = compute_depreciation(price, residual, bought, disposed,
//                                                     "linear", 3, 2024);
//
// yearly = (price - residual) / years rounded half to even to 2 decimals; monthly = yearly / 12
// rounded to 4. Each calendar year from the purchase takes the months from the purchase month
// (January after the purchase year) to the disposal month (December outside the disposal
// year), both in full, as monthly x months rounded to 2 decimals, capped by what is left of
// the base; nothing after the disposal year.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "annual_report/asset_model.h"
#include "core/date.h"
#include "core/decimal.h"
#include "storage/sqlite_storage.h"

namespace brevanto::annual_report {

// The depreciation up to and including the calendar year asked. Not "linear", years below 1
// or a year before the purchase: nothing depreciated, book value = price. A base of 0 or
// less: nothing depreciated, fully depreciated. The cost is the same for any year asked: the
// years after the base is written off, and those before it between the first and the last,
// are worked out in one step each, with the same amounts and decimals as year by year.
// Throws Internal for amounts beyond 28 significant digits, never a rounded or wrapped value.
DepreciationResult compute_depreciation(const core::Decimal& price, const core::Decimal& residual,
                                        core::Date purchase, std::optional<core::Date> disposal,
                                        std::string_view method, std::int64_t years, std::int32_t year);

// A stored purchase or disposal date; Validation "Invalid date: <text>" when it does not read.
// The empty disposal text counts as no disposal.
core::Date stored_date(std::string_view text);
std::optional<core::Date> stored_disposal(const std::optional<std::string>& text);

// Every asset of the company in purchase-date and description order, with the totals. Throws
// Validation for a stored date that does not read (nothing answered for any asset), Storage,
// Internal beyond the range of exact decimals.
DepreciationSchedule depreciation_schedule(const storage::SqliteStorage& storage, const std::string& company_id,
                                           std::int32_t year);

}  // namespace brevanto::annual_report
