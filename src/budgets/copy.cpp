/*
 * Copies one year's budget cells into another year, scaled by a multiplier. The years and the
 * multiplier are checked before the transaction opens; inside it the target is optionally emptied,
 * then the source is read in full, scaled and inserted. An amount that cannot be scaled throws out
 * of the transaction, which undoes the deletion too.
 */
#include "budgets/copy.h"

#include "budgets/store.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/validation.h"

namespace brevanto::budgets {
namespace {

core::Decimal read_multiplier(const std::optional<std::string>& text) {
  if (!text || core::is_blank(*text)) return core::Decimal(1);
  try {
    return core::Decimal::parse(*text);
  } catch (const core::DecimalParseError& e) {
    throw core::DomainError::validation(std::string("invalid multiplier: ") + e.what());
  }
}

}  // namespace

core::Decimal scaled_amount(const core::Decimal& amount, const core::Decimal& multiplier) {
  // An overflowing product comes back empty, while too little room for the cents throws; both end
  // at the single throw below. For example, 10.05 times 0.5 is 5.025, stored as 5.02.
  const auto product = core::Decimal::checked_mul(amount, multiplier);
  try {
    if (product) return product->with_scale(core::kBookDecimals);
  } catch (const core::DecimalOverflow&) {  // a product with no room left for the cents
  }
  throw core::DomainError::validation("error.budgets.amount_out_of_range");
}

CopyResult copy_budget_year(const storage::SqliteStorage& storage, const std::string& company_id,
                            std::int32_t source_year, std::int32_t target_year,
                            const std::optional<std::string>& multiplier, bool overwrite) {
  // With overwrite, equal years would empty the source before it is read.
  if (source_year == target_year) throw core::DomainError::validation("source_year and target_year must differ");
  CopyResult result;
  result.multiplier = read_multiplier(multiplier);
  storage::with_transaction(storage, nullptr, [&](storage::Connection& conn) {
    // Replacing matching cells alone would leave target cells that have no counterpart in the
    // source.
    if (overwrite) delete_year(conn, company_id, target_year);
    std::vector<BudgetCell> cells = read_year(conn, company_id, source_year);
    result.source_count = cells.size();
    for (BudgetCell& cell : cells) {
      cell.amount = scaled_amount(cell.amount, result.multiplier);
      // With 12 source cells of which 5 already exist in the target, a copy without overwrite
      // reports a source_count of 12 and 7 copied.
      if (insert_copied_cell(conn, overwrite, company_id, target_year, cell)) ++result.copied;
    }
  });
  return result;
}

}  // namespace brevanto::budgets
