#pragma once
// Editing the budget cells of a company: one cell, many at once, or the removal of one.
// The amount is read by core::read_book_amount and stored in cents.

#include <cstddef>
#include <cstdint>
#include <string>

#include "budgets/wire.h"
#include "storage/sqlite_storage.h"

namespace brevanto::budgets {

// Saves one cell. Throws Validation "error.invalid_month|month=N" for a month outside 1 to 12
// (checked first), and core::read_book_amount's refusals naming "amount".
void save_budget_cell(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year,
                      const BulkItem& cell);

// Saves the items in order, in one database transaction: an item with a month outside 1 to 12
// is skipped, a blank amount empties its cell, any other amount is saved as by
// save_budget_cell (an amount the books cannot hold named "items[<i>].amount"). An amount
// that is refused, or any database failure, writes none of the items. Returns the number of
// cells saved (emptied ones not counted).
std::size_t save_budget_cells(const storage::SqliteStorage& storage, const std::string& company_id,
                              const BudgetBulkBody& body);

// Removes the cell when it exists; a month outside 1 to 12 matches none.
void delete_budget_cell(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year,
                        const std::string& account_id, std::int64_t month);

}  // namespace brevanto::budgets
