/*
 * Checks budget edits and passes them to the store's upsert and delete statements. A single edit
 * validates first and then takes a connection of its own, while a bulk edit runs its checks and
 * writes item by item on one transaction's connection. In both, the text written is the parsed
 * amount printed again, not the text that was sent.
 */
#include "budgets/cells.h"

#include "budgets/store.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/validation.h"

namespace brevanto::budgets {
namespace {

bool is_month(std::uint8_t month) { return month >= 1 && month <= 12; }

// A cell's amount in cents; a text that is no amount is refused with the reader's reason.
core::Decimal cell_amount(const std::string& amount, std::string_view field) {
  // The reason is an argument, so decimal_reason runs for valid amounts as well.
  return core::read_book_amount(amount, field, "invalid amount: " + core::decimal_reason(amount));
}

}  // namespace

void save_budget_cell(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year,
                      const BulkItem& cell) {
  if (!is_month(cell.month)) {
    throw core::DomainError::validation("error.invalid_month|month=" + std::to_string(cell.month));
  }
  // Reading the amount before acquire means a refused text never takes a connection.
  const core::Decimal amount = cell_amount(cell.amount, "amount");
  auto conn = storage.acquire();
  upsert_cell(*conn, company_id, year, cell.account_id, cell.month, amount.to_string(), cell.note);
}

std::size_t save_budget_cells(const storage::SqliteStorage& storage, const std::string& company_id,
                              const BudgetBulkBody& body) {
  // An exception leaving this lambda abandons the transaction, undoing the items already written.
  // Two items for the same cell are both counted and the later one stands.
  return storage::with_transaction(storage, nullptr, [&](storage::Connection& conn) {
    std::size_t saved = 0;
    for (std::size_t i = 0; i < body.items.size(); ++i) {
      const BulkItem& item = body.items[i];
      if (!is_month(item.month)) continue;
      // This must come before cell_amount, since a blank here means removal and not an amount to
      // read. Items with month 13, a blank amount for month 3 and "12.50" for month 4 give a
      // result of 1.
      if (core::is_blank(item.amount)) {
        delete_cell(conn, company_id, body.fiscal_year, item.account_id, item.month);
        continue;
      }
      // The index is the position in the request, with skipped and emptied items included, so the
      // caller can find the entry.
      const core::Decimal amount = cell_amount(item.amount, "items[" + std::to_string(i) + "].amount");
      upsert_cell(conn, company_id, body.fiscal_year, item.account_id, item.month, amount.to_string(), item.note);
      ++saved;
    }
    return saved;
  });
}

void delete_budget_cell(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year,
                        const std::string& account_id, std::int64_t month) {
  auto conn = storage.acquire();
  delete_cell(*conn, company_id, year, account_id, month);
}

}  // namespace brevanto::budgets
