#include "budgets/cells.h"

#include "budgets/store.h"
#include "core/decimal.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/validation.h"

namespace brevanto::budgets {
namespace {

bool is_month(std::uint8_t month) { return month >= 1 && month <= 12; }

// The amount exactly as sent must read, and be one the books can hold; the text itself is what
// is stored.
void require_amount(const std::string& amount, std::string_view field) {
  core::Decimal value;
  try {
    value = core::Decimal::parse(amount);
  } catch (const core::DecimalParseError& e) {
    throw core::DomainError::validation(std::string("invalid amount: ") + e.what());
  }
  core::require_book_amount(value, field);
}

}  // namespace

void save_budget_cell(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year,
                      const BulkItem& cell) {
  if (!is_month(cell.month)) {
    throw core::DomainError::validation("error.invalid_month|month=" + std::to_string(cell.month));
  }
  require_amount(cell.amount, "amount");
  auto conn = storage.acquire();
  upsert_cell(*conn, company_id, year, cell.account_id, cell.month, cell.amount, cell.note);
}

std::size_t save_budget_cells(const storage::SqliteStorage& storage, const std::string& company_id,
                              const BudgetBulkBody& body) {
  return storage::with_transaction(storage, nullptr, [&](storage::Connection& conn) {
    std::size_t saved = 0;
    for (std::size_t i = 0; i < body.items.size(); ++i) {
      const BulkItem& item = body.items[i];
      if (!is_month(item.month)) continue;
      if (core::is_blank(item.amount)) {
        delete_cell(conn, company_id, body.fiscal_year, item.account_id, item.month);
        continue;
      }
      require_amount(item.amount, "items[" + std::to_string(i) + "].amount");
      upsert_cell(conn, company_id, body.fiscal_year, item.account_id, item.month, item.amount, item.note);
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
