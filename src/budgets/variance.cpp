#include "budgets/variance.h"

#include <map>
#include <string_view>
#include <unordered_map>

#include "core/money.h"

namespace brevanto::budgets {
namespace {

// ?1 company, ?2 year, ?3 the one account or NULL for all.
constexpr std::string_view kBudgets =
    "SELECT account_id, month, amount FROM budgets WHERE company_id = ?1 AND fiscal_year = ?2 "
    "AND (?3 IS NULL OR account_id = ?3)";
// Lines of held-back transactions, of the opening period and on ids outside the chart drop out;
// a foreign-currency line counts with its base amount.
constexpr std::string_view kActuals =
    "SELECT tl.account_id, t.period_number, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount "
    "FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
    "JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id "
    "WHERE tl.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 AND t.period_number BETWEEN 1 AND 12 "
    "AND (?3 IS NULL OR tl.account_id = ?3)";
// ?1 company.
constexpr std::string_view kDescriptions = "SELECT id, description FROM ledger_accounts WHERE company_id = ?1";

using MonthTable = std::map<std::string, std::array<VarianceMonth, 12>>;  // std::string orders byte by byte

// The sign of a posted line: revenue accounts count credit as positive, all others debit.
core::Decimal signed_amount(std::string_view account_id, std::string_view side, const core::Decimal& amount) {
  const bool revenue = account_id.starts_with('8');
  if (side == "Debit") return revenue ? -amount : amount;
  if (side == "Credit") return revenue ? amount : -amount;
  return core::Decimal{};
}

bool is_month(std::int64_t month) { return month >= 1 && month <= 12; }

}  // namespace

BudgetVariance budget_variance(const storage::SqliteStorage& storage, const std::string& company_id,
                               std::int32_t year, const std::optional<std::string>& account_id) {
  MonthTable table;
  auto conn = storage.acquire();
  storage::query(
      *conn, kBudgets,
      [&](const storage::Row& row) {
        const std::int64_t month = row.integer_at(1);
        if (!is_month(month)) return;
        table[row.text_at(0).value_or("")][month - 1].budget =
            core::Decimal::try_parse(row.view_at(2)).value_or(core::Decimal{});
      },
      company_id, year, account_id);
  storage::query(
      *conn, kActuals,
      [&](const storage::Row& row) {
        const std::int64_t month = row.integer_at(1);
        if (!is_month(month)) return;
        const std::string id = row.text_at(0).value_or("");
        const core::Decimal amount = core::parse_decimal_or_zero(row.view_at(3));
        table[id][month - 1].actual += signed_amount(id, row.view_at(2), amount);
      },
      company_id, year, account_id);
  std::unordered_map<std::string, std::string> descriptions;
  storage::query(
      *conn, kDescriptions,
      [&](const storage::Row& row) { descriptions[row.text_at(0).value_or("")] = row.text_at(1).value_or(""); },
      company_id);

  BudgetVariance variance{year, {}};
  for (auto& [id, months] : table) {
    const auto found = descriptions.find(id);
    variance.items.push_back({id, found == descriptions.end() ? "" : found->second, months});
  }
  return variance;
}

}  // namespace brevanto::budgets
