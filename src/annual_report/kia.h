#pragma once
// The small-business investment deduction (KIA) of a year, from the fixed-asset register: the
// assets bought in the year that count, their total and the deduction of the year's rate
// table, and the assets disposed of in the year within five calendar years of their purchase.

#include <cstdint>
#include <optional>
#include <string>

#include "annual_report/asset_model.h"
#include "core/decimal.h"
#include "storage/sqlite_storage.h"

namespace brevanto::annual_report {

// Only a purchase above this price counts towards the total.
inline constexpr std::int64_t kKiaMinInvestmentPerAsset = 450;

// The deduction of 2026 for a total investment; nothing for any other year. The bounds are
// inclusive; the only rounding (half to even, to whole units) is that of the percentages.
std::optional<KiaResult> kia_rate_2026(std::int32_t year, const core::Decimal& total_investment);

// The register is read whole: a stored date of any asset that does not read fails the
// request with Validation "Invalid date: <text>"; a price that does not read counts 0.
// Storage; Internal beyond the range of exact decimals.
KiaReport compute_kia(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year);

}  // namespace brevanto::annual_report
