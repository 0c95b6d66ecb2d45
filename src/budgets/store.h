#pragma once
// The statements of the budget cells. Writers take the connection of the caller's unit, so
// that a bulk save or a copy runs all its statements in one database transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "budgets/model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::budgets {

// The cells of one year, by account id (as text) and month.
std::vector<BudgetCell> list_cells(const storage::SqliteStorage& storage, const std::string& company_id,
                                   std::int32_t year);
// The cells of one year in no particular order.
std::vector<BudgetCell> read_year(storage::Connection& conn, const std::string& company_id, std::int32_t year);

// Inserts the cell or replaces its amount and note (updated_at is the database's now).
void upsert_cell(storage::Connection& conn, const std::string& company_id, std::int32_t year,
                 const std::string& account_id, std::int64_t month, const std::string& amount,
                 const std::optional<std::string>& note);
void delete_cell(storage::Connection& conn, const std::string& company_id, std::int32_t year,
                 const std::string& account_id, std::int64_t month);
void delete_year(storage::Connection& conn, const std::string& company_id, std::int32_t year);
// Writes a copied cell; with `replace` over an existing one, else only when there is none.
// True when a row was written.
bool insert_copied_cell(storage::Connection& conn, bool replace, const std::string& company_id, std::int32_t year,
                        const BudgetCell& cell);

}  // namespace brevanto::budgets
