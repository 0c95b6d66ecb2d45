/*
 * Holds the SQL for the budgets table and the thin functions that bind values to it. Both readers
 * share read_cells and differ in their ordering; the writers run one statement each. Apart from
 * list_cells, which acquires its own connection, the functions work on the caller's, so a copy
 * that has just emptied a year sees that deletion before it commits. Values are bound by position,
 * so argument order must match the placeholder numbers.
 */
#include "budgets/store.h"

#include <string_view>

#include "core/money.h"

namespace brevanto::budgets {
namespace {

// ?1 company, ?2 year.
constexpr std::string_view kListYear =
    "SELECT account_id, month, amount, note FROM budgets WHERE company_id = ?1 AND fiscal_year = ?2 "
    "ORDER BY account_id, month";
// Leaves out the sort, as the copy gives the same result in whatever order the cells come.
constexpr std::string_view kReadYear =
    "SELECT account_id, month, amount, note FROM budgets WHERE company_id = ?1 AND fiscal_year = ?2";
constexpr std::string_view kDeleteYear = "DELETE FROM budgets WHERE company_id = ?1 AND fiscal_year = ?2";

// ?1 company, ?2 year, ?3 account, ?4 month, ?5 amount text, ?6 note.
constexpr std::string_view kUpsertCell =
    "INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount, note, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime('now')) "
    "ON CONFLICT (company_id, fiscal_year, account_id, month) DO UPDATE SET amount = excluded.amount, "
    "note = excluded.note, updated_at = datetime('now')";
constexpr std::string_view kDeleteCell =
    "DELETE FROM budgets WHERE company_id = ?1 AND fiscal_year = ?2 AND account_id = ?3 AND month = ?4";
// On a conflict SQLite removes the old row and inserts a new one, unlike the upsert above, which
// updates the row in place.
constexpr std::string_view kReplaceCopied =
    "INSERT OR REPLACE INTO budgets (company_id, fiscal_year, account_id, month, amount, note, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime('now'))";
// On a conflict the statement succeeds without writing, so the existing cell stays and the change
// count is 0.
constexpr std::string_view kKeepCopied =
    "INSERT OR IGNORE INTO budgets (company_id, fiscal_year, account_id, month, amount, note, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime('now'))";

// Columns are fetched by name, so a statement passed here must return account_id, month, amount
// and note. The rows are gathered in a vector, so the caller can write to the same table
// afterwards without a read still in progress.
std::vector<BudgetCell> read_cells(storage::Connection& conn, std::string_view sql, const std::string& company_id,
                                   std::int32_t year) {
  std::vector<BudgetCell> cells;
  storage::query(
      conn, sql,
      [&](const storage::Row& row) {
        cells.push_back({row.text("account_id"), row.integer("month"), core::parse_decimal_or_zero(row.text("amount")),
                         row.opt_text("note")});
      },
      company_id, year);
  return cells;
}

}  // namespace

std::vector<BudgetCell> list_cells(const storage::SqliteStorage& storage, const std::string& company_id,
                                   std::int32_t year) {
  auto conn = storage.acquire();
  return read_cells(*conn, kListYear, company_id, year);
}

std::vector<BudgetCell> read_year(storage::Connection& conn, const std::string& company_id, std::int32_t year) {
  return read_cells(conn, kReadYear, company_id, year);
}

void upsert_cell(storage::Connection& conn, const std::string& company_id, std::int32_t year,
                 const std::string& account_id, std::int64_t month, const std::string& amount,
                 const std::optional<std::string>& note) {
  storage::execute(conn, kUpsertCell, company_id, year, account_id, month, amount, note);
}

void delete_cell(storage::Connection& conn, const std::string& company_id, std::int32_t year,
                 const std::string& account_id, std::int64_t month) {
  // A cell that does not exist matches no row, which is not an error.
  storage::execute(conn, kDeleteCell, company_id, year, account_id, month);
}

void delete_year(storage::Connection& conn, const std::string& company_id, std::int32_t year) {
  storage::execute(conn, kDeleteYear, company_id, year);
}

bool insert_copied_cell(storage::Connection& conn, bool replace, const std::string& company_id, std::int32_t year,
                        const BudgetCell& cell) {
  // Both statements take the same six values in the same order, which lets one call serve either
  // choice.
  storage::execute(conn, replace ? kReplaceCopied : kKeepCopied, company_id, year, cell.account_id, cell.month,
                   cell.amount, cell.note);
  // The count belongs to the connection's latest write, so it has to be read before another
  // statement runs. A replaced row counts as 1, because SQLite leaves out the row it removed.
  return conn.changes() > 0;
}

}  // namespace brevanto::budgets
