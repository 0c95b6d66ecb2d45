#pragma once
// Copying the budget of one fiscal year to another year of the same company.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "budgets/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::budgets {

// Each amount times the multiplier, in cents as every budget amount is stored (rounded half to
// even).
core::Decimal scaled_amount(const core::Decimal& amount, const core::Decimal& multiplier);

// Copies every cell of source_year to target_year, amounts scaled, notes kept, in one database
// transaction: all cells or, on any failure, none (and the target year as it was). With
// `overwrite` the target year is emptied first and every source cell written; without it,
// cells already in the target year stay as they are and are not counted.
// The multiplier is absent or blank for 1, else a decimal text read as sent.
// Throws Validation "source_year and target_year must differ", "invalid multiplier: " + the
// reader's text, "error.budgets.amount_out_of_range" when a product does not fit.
CopyResult copy_budget_year(const storage::SqliteStorage& storage, const std::string& company_id,
                            std::int32_t source_year, std::int32_t target_year,
                            const std::optional<std::string>& multiplier, bool overwrite);

}  // namespace brevanto::budgets
