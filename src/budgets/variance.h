#pragma once
// The budget variance: per account and month of one fiscal year, the budget beside the posted
// amount. Month n is fiscal period n; period 0 and periods above 12 never count.

#include <cstdint>
#include <optional>
#include <string>

#include "budgets/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::budgets {

// The accounts with a budget or a posted line in the year (only `account_id` when given, even
// empty), ordered by id byte by byte. Actuals are the posted lines of periods 1 to 12 on
// accounts of the chart, in the base currency: debit minus credit, or credit minus debit for
// the revenue accounts (ids starting with "8"). Amount texts that do not read count as 0.
// Nothing is rounded. Throws Storage when a statement fails.
BudgetVariance budget_variance(const storage::SqliteStorage& storage, const std::string& company_id,
                               std::int32_t year, const std::optional<std::string>& account_id);

// The statements whose plans the tests hold to the indexes they are written for.
storage::NamedStatements budget_variance_statements();

}  // namespace brevanto::budgets
